// The machine profile loader: any text is refused with OptionError or read.
#include <filesystem>
#include <string>

#include "dos/config.hpp"
#include "host/options_error.hpp"
#include "host/profile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    kaplore::dos::MachineConfig config;
    try {
        kaplore::host::load_profile_text(text, "fuzz.toml", std::filesystem::temp_directory_path(), config);
    } catch (const kaplore::host::OptionError&) {
    }
    return 0;
}
