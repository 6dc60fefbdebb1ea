// What the fuzz targets share: an installer run on a throwaway machine (A: a floppy drive
// holding the distribution, C: a hard disk, both fresh host directories), keys taken from
// the input, and a step bound so that no input runs for ever.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kaplore::fuzz {

struct Installation {
    std::map<std::string, std::string> a_files;  // DOS names in the root of A: (KAPLORE.DAT first of all)
    std::map<std::string, std::string> c_files;  // in the root of C:
    std::string keys;                            // each byte one key or front-end step
    uint32_t step_bound = 20000;                 // script reads and keyboard polls
};

// Runs the installer to its end, whichever way it ends; only a crash or a sanitizer report
// is a finding. Returns the files on C: afterwards (root only) for targets that check them.
std::map<std::string, std::string> run_installer(const Installation& installation);

// Splits `data` at the first byte `separator` (the rest empty when there is none).
std::pair<std::string_view, std::string_view> split_at(std::string_view data, char separator);

// The project block a target's scripts start with.
extern const char* const project_block;

}  // namespace kaplore::fuzz
