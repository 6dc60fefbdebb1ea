// The DOS environment: names upper-case, looked up in any case; values as given.
#include <set>

#include "dos/drives.hpp"
#include "dos/machine.hpp"
#include "dos/programs.hpp"

namespace kaplore::dos {

// The profile's variables; COMSPEC and PATH default to the boot drive unless the profile
// names them. A variable given with an empty value is not set, so a machine can lack COMSPEC.
void Machine::load_environment() {
    std::set<std::string> named;
    for (auto& [name, value] : config_.environment) {
        named.insert(dos_upper(name));
        if (!value.empty()) environment_[dos_upper(name)] = value;
    }
    char boot = boot_drive();
    if (!named.count("COMSPEC")) environment_["COMSPEC"] = std::string{boot} + ":\\COMMAND.COM";
    if (!named.count("PATH")) environment_["PATH"] = std::string{boot} + ":\\DOS";
}

std::optional<std::string> Machine::getenv(std::string_view name) const {
    auto it = environment_.find(dos_upper(name));
    if (it == environment_.end()) return std::nullopt;
    return it->second;
}

void Machine::setenv(std::string_view name, std::string_view value) {
    if (name.empty()) return;
    environment_[dos_upper(name)] = std::string(value);
}

void Machine::unsetenv(std::string_view name) { environment_.erase(dos_upper(name)); }

}  // namespace kaplore::dos
