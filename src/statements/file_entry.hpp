// File entries of a disk block: the @FILE line with its size, CRC, group and option, overwrite
// policy and @OUT lines, read into a FileEntry of the plan. Entries that are not selected, or
// whose @OUT lines do not fit the output disk, are dropped here.
#pragma once

#include "install/drive_table.hpp"
#include "script/cursor.hpp"
#include "script/plan.hpp"

namespace kaplore::run {
class Run;
}

namespace kaplore::script {
struct ScriptContext;
}  // namespace kaplore::script

namespace kaplore::statements {

using script::FileEntry;
using script::EntryPtr;

using script::ScriptContext;

// Reads one @FILE entry (after its keyword). Empty when the entry is dropped.
EntryPtr get_file(script::Cursor& at);
// Reads the path of one @OUT line into the entry's out_name and out_label; `outabs`: the
// entry has had an @OUTABS line, and the path may hold no subdirectory variable and no "*".
void parse_out(script::Cursor& at, FileEntry& entry, bool outabs);
// Files the entry's output-disk label under drive index `drive`.
void process_label(run::Run& run, FileEntry& entry, int drive, install::LabelPtr record);
// The disk type of drive index `drive` is asked once (the disk-type question).
void ensure_disk_type(run::Run& run, ScriptContext& ctx, int drive);
// A new output-disk label record for `label` (tag `tag`); the text is copied.
install::LabelPtr new_out_label(run::Run& run, const char* label, const char* tag);

}  // namespace kaplore::statements
