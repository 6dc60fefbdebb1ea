// The critical-error and Ctrl-Break handlers the run installs, and their release around a
// child program.
#pragma once

namespace kaplore::run {
class Run;
}

namespace kaplore::ui {

void install_handlers(run::Run& run);
void release_handlers(run::Run& run);
// Asks whether to terminate; Yes ends the run, No returns to the interrupted work.
void break_handler(run::Run& run);

}  // namespace kaplore::ui
