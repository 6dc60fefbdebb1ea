// The DOS environment: names upper-case, looked up in any case; values as given.
#include "dos/drives.hpp"
#include "dos/machine.hpp"
#include "dos/programs.hpp"

namespace kaplore::dos {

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
