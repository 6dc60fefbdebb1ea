// The installation driver: walks the plan disk by disk and entry by entry, reading stored
// files into the RAM buffer (written out by flushram) and decompressing compressed ones
// straight into their output files.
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

// Installs the whole plan: the space check, then every disk and entry in order.
void install(run::Run& run, script::ScriptContext& ctx);
// Reads the stored bytes of a plain file or library member into the RAM buffer; for a library
// container only opens the library and binds its members. Returns the input handle left open
// (a library), or -1. With a null context it forgets the input handle and returns -1.
int copy_file(run::Run& run, script::ScriptContext* ctx, script::DiskDef* disk, script::FileEntry* entry);
// Writes out every file the RAM buffer holds and lets go of their working copies.
void write_out_pending(run::Run& run, script::ScriptContext& ctx);
// One progress line on the console, its colon in column 15; nothing in terse mode.
void display_copy_progress(run::Run& run, script::ScriptContext& ctx, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The same line, but not in the log: the caller logs the file's fate once it is known.
void display_unlogged_progress(run::Run& run, script::ScriptContext& ctx, const std::string& line);
// Esc waiting: "Abort the installation (Y/N)?"; Y ends the run.
void poll_escape(run::Run& run);

}  // namespace kaplore::install
