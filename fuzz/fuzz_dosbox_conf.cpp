// Emulator configurations (--dosbox-conf): the input is the file's text, read against a
// folder holding the directories and images its mounts may name. Any text maps onto the
// machine or is refused with one error; a mapping is then applied to a machine's drives.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/config.hpp"
#include "dos/fat_format.hpp"
#include "host/dosbox_conf.hpp"
#include "host/options_error.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kaplore;

// The folder the configuration's paths are read against: folders c, "games dir" and fl, and
// the floppy images d1.img and d2.img.
const fs::path& base() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kaplore-fuzz-conf-" + std::to_string(::getpid()));
        for (const char* folder : {"c", "games dir", "fl"}) fs::create_directories(d / folder);
        for (const char* image : {"d1.img", "d2.img"})
            dos::format_floppy_image((d / image).string(), dos::floppy_geometries().front(), "FUZZ");
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        auto setup = host::read_dosbox_conf_text(text, "fuzz.conf", base());
        dos::MachineConfig config;
        host::apply_emulator_setup(setup, config);
    } catch (const host::OptionError&) {
    }
    return 0;
}
