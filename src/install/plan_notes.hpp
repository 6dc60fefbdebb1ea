// What the engine tells the plan listing of a --list run (run/plan_listing.hpp) as it reads,
// writes and skips files; nothing in any other run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kaplore::run {
class Run;
}
namespace kaplore::script {
struct FileEntry;
struct DiskDef;
}  // namespace kaplore::script

namespace kaplore::install {

// True when the run keeps a plan listing.
bool listing_plan(const run::Run& run);
// The entry's bytes are read from `disk` (null: the disk in the drive), in the library being read.
void note_source(run::Run& run, const script::FileEntry& entry, const script::DiskDef* disk);
// The entry's file was written to (or skipped at) `output`: `action` is "write", "overwrite",
// "append" or "skip"; `later_disks`: the disks its further fragments were read from, in order.
void note_planned(run::Run& run, const script::FileEntry& entry, const std::string& output, const char* action,
                  uint32_t stored, int fragments, const std::vector<std::string>& later_disks = {});
// A file written by a verb or an action (`by`: "@COPY", "@WRITE") from `source` (empty for none).
void note_verb_file(run::Run& run, const char* by, const std::string& source, const std::string& output,
                    const char* action);
// The label of the disk the engine reads now.
std::string input_disk_label(run::Run& run);

}  // namespace kaplore::install
