// The disk-type question for one drive: is it a hard disk or a floppy disk?
#pragma once

namespace kaplore::run { class Run; }
namespace kaplore::script { struct ScriptContext; }

namespace kaplore::sysfiles {

// 0 hard disk, 1 removable, for the drive (0 = A:). Asked at most once per drive; a non-zero
// @ASSUMEHARDDISK answers without asking (negative: removable). Esc ends the installation.
int ask_disk_type(run::Run& run, script::ScriptContext& ctx, int drive);

}  // namespace kaplore::sysfiles
