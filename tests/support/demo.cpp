/*
 * Locates the installer under test and builds the demo's disks through the repository's shell
 * script, quoting each path for the shell.
 */
#include "support/demo.hpp"

#include <cstdlib>

#include "support/process.hpp"

namespace kaplore::testing {

namespace fs = std::filesystem;

std::string built_kaplore() {
    const char* kaplore = std::getenv("KAPLORE_BIN");
    if (!kaplore || !fs::exists(KAPLORE_BINARY_DIR "/kaplib")) return {};
    return kaplore;
}

bool make_demo_disks(const fs::path& out) {
    std::string make = "bash " + shell_quoted(KAPLORE_SOURCE_DIR "/scripts/demo-disks.sh") + " " +
                       shell_quoted(KAPLORE_BINARY_DIR "/kaplib") + " " + shell_quoted(out.string()) + " >/dev/null";
    // Only standard output is discarded, so the script's error messages still reach the test log.
    return std::system(make.c_str()) == 0;
}

}  // namespace kaplore::testing
