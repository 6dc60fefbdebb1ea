// open_data: finds and opens the installation script, asking for the input drive or for the
// script's disk when it cannot be opened.
#pragma once
#include <string>

namespace kaplore::script { struct ScriptContext; }

namespace kaplore::run {

class Run;

// Where the script was found; kept between calls for @CHAIN and reopening.
struct ScriptLocation {
    std::string script_file;  // full path of the script last opened
    char script_drive = 0;    // its drive letter
    bool script_found = false;
};

// Returns the DOS handle of the opened script (read-only). `path` null: the script last
// opened, or the current directory's KAPLORE.DAT before any was found. Never returns without
// an open file: failures are retried or end the run.
int open_data(Run& run, script::ScriptContext& ctx, const char* path);

}  // namespace kaplore::run
