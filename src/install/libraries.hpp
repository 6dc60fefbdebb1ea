// Input files: opening a file on its distribution disk, walking a library to bind the plan's
// member entries to its sub-files (wildcard members expanded), and the continuation of split
// files on the following disks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "format/input.hpp"

namespace kaplore::run {
class Run;
}
namespace kaplore::script {
struct ScriptContext;
struct FileEntry;
struct DiskDef;
}  // namespace kaplore::script

namespace kaplore::install {

// Has the disk put in, opens the entry's file (a member uses `handle`, the open library) and
// leaves the handle at the entry's data. -1 for a library without member entries.
int s_open_in(run::Run& run, script::ScriptContext& ctx, script::DiskDef* disk, script::FileEntry* entry, int handle);
// Walks the library open on `handle` and binds the entry. In immediate mode a member is
// installed as soon as it is bound (a wildcard member: each sub-file it matches).
void s_openin(run::Run& run, script::ScriptContext& ctx, script::FileEntry& entry, int handle,
              const char* library_name);
// Closes the fragment on `handle` and opens the next one of the split file being expanded.
int next_fragment(run::Run& run, int& handle, uint32_t& fragment_size, uint32_t* expanded_size, uint16_t& last);

// The decompressor's source of a split file's later fragments (next_fragment), keeping count
// of what they add for the plan's notes.
class SplitFileReader final : public format::FragmentSource {
public:
    SplitFileReader(run::Run& run, uint32_t first_stored) : stored(first_stored), run_(run) {}
    int next_fragment(int& handle, uint32_t& fragment_size, uint32_t* expanded_size, uint16_t& last) override;

    uint32_t stored;                       // the stored bytes of the fragments read so far
    int fragments = 1;                     // the fragments read so far
    std::vector<std::string> later_disks;  // while the plan is listed: the disk of each later fragment

private:
    run::Run& run_;
};

}  // namespace kaplore::install
