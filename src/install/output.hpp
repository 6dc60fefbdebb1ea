// Output files: the overwrite policy and the creation of copied files (flushram, s_open_out),
// missing directories (mkpath), and the decompression of compressed entries.
#pragma once
#include <string>

namespace kaplore::run {
class Run;
}
namespace kaplore::script {
struct ScriptContext;
struct FileEntry;
struct DiskDef;
}  // namespace kaplore::script

namespace kaplore::install {

// Writes every buffered file of the list starting at `first`.
void flushram(run::Run& run, script::ScriptContext& ctx, script::FileEntry* first);
// Opens the output of a copied file under its overwrite policy; -1 when it is skipped.
int s_open_out(run::Run& run, script::ScriptContext& ctx, script::FileEntry& record);
// The run ends while the copied file `record` is being written: its output is cut back (an
// append), dropped (written beside its target) or removed, and the screen and the log say
// what became of the file there. Nothing when no part of it was written.
void abandon_output(run::Run& run, script::ScriptContext& ctx, script::FileEntry& record);
// Makes every missing directory of `directory` on drive letter `drive`.
// `known`: the drive's current directory, when it is `directory`, was made or found by an
// earlier call and is taken as there (a caller whose create then fails calls again without).
void mkpath(run::Run& run, char drive, const std::string& directory, bool known = false);
// Decompresses a compressed entry from `input` into its output file.
void decompress_file(run::Run& run, script::ScriptContext& ctx, script::DiskDef* disk, script::FileEntry& entry,
                     int input);

}  // namespace kaplore::install
