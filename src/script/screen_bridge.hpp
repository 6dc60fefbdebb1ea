// The few window-layer services the script reader, the error reports and the interpreter
// use, gathered in one place.
#pragma once
#include <cstdint>
#include <string>

namespace kaplore::run {
class Run;
}

namespace kaplore::script {

// Clears the error window, writes `text` into it, waits for Esc. Also records the text as
// the run's last report (see last_report).
void show_error_window(run::Run& run, const std::string& text);
// The text of the last report shown in the error window, empty if none.
const std::string& last_report(run::Run& run);

// The disk error of a failed script read in the verify error window, then Retry or Abort.
// Returns when the user chose Retry; Abort ends the run.
void script_read_error(run::Run& run);

// Saves the whole screen, the cursor and the text attribute; restores them.
struct ScreenLook {
    int row = 0, col = 0;
    uint8_t attr = 0x07;
};
ScreenLook save_screen(run::Run& run);
void restore_screen(run::Run& run, const ScreenLook& look);

}  // namespace kaplore::script
