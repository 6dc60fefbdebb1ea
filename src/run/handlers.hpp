// The critical-error and Ctrl-Break handlers the run installs, and their release around a
// child program.
#pragma once

namespace kaplore::run {

class Run;

void install_handlers(Run& run);
void release_handlers(Run& run);
// Asks whether to terminate; Yes ends the run, No returns to the interrupted work.
void break_handler(Run& run);

}  // namespace kaplore::run
