// The programs of this build as the end-to-end tests run them, and the demo's disks.
#pragma once
#include <filesystem>
#include <string>

namespace kaplore::testing {

// The installer of this build (ctest names it in KAPLORE_BIN); empty when it is not known or
// kaplib, which builds the demo's disks, has not been built beside it.
std::string built_kaplore();
// The demo's distribution disks (DISK1, DISK2, ...) made in `out` by the repository's disk
// script with this build's kaplib; false when the script fails.
bool make_demo_disks(const std::filesystem::path& out);

}  // namespace kaplore::testing
