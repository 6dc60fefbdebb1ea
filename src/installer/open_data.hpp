// open_data: finds and opens the installation script, asking for the input drive or for the
// script's disk when it cannot be opened.
#pragma once
#include <string>

#include "run/run.hpp"

namespace kaplore::script {
struct ScriptContext;
}

namespace kaplore::installer {

// Returns the DOS handle of the opened script (read-only). `path` null: the script last
// opened, or the current directory's KAPLORE.DAT before any was found. Never returns without
// an open file: failures are retried or end the run.
int open_data(run::Run& run, script::ScriptContext& ctx, const char* path);

}  // namespace kaplore::installer
