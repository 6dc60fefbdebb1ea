// The prompt operations: show a window, wait for the answer, take the window down; the
// prompts that end the run.
#include <algorithm>
#include <cctype>
#include <optional>
#include <ostream>

#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "run/answers.hpp"
#include "run/run.hpp"
#include "ui/prompts.hpp"
#include "ui/screen.hpp"
#include "ui/windows.hpp"

namespace kaplore::ui {

namespace {
constexpr int esc = 27;
int upper(int key) { return key < 0x80 ? dos::dos_toupper(key) : key; }
}  // namespace

// Without an answer policy the run waits for a real key.
bool Prompts::waits_go_on() { return run_.answers && run_.answers->continue_wait(); }

int Prompts::read_prompt_key() {
    int key = get_key();
    // get_key holds an extended key's scan code for its next call; unread here, it would answer
    // the next prompt by itself.
    if (key == 0) get_key();
    return key;
}

void Prompts::show_and_wait(int handle) {
    WindowRecord& w = windows_.window(handle);
    w.flags |= window_flag::shown;
    // The error window is shown without its title here. The title flag is set again before Esc can
    // lead to execution_terminated, which uses the same window.
    bool hide_title = handle == error_window && w.has_title;
    if (hide_title) w.has_title = false;
    windows_.put_window(handle);
    // 0 stands for no key, so an unattended wait can't be taken for Esc.
    int key = waits_go_on() ? 0 : read_prompt_key();
    w.flags &= uint8_t(~window_flag::shown);
    windows_.clear_window(handle);
    if (hide_title) w.has_title = true;
    if (key == esc) execution_terminated();
    // Only a window that saved the screen under it has an entry to pop; clearing the flag keeps a
    // later call from popping the same entry twice.
    if (w.saved) windows_.scr_pop();
    w.saved = false;
}

void Prompts::wait_for_esc(int handle) {
    windows_.wputs(handle, "Press the [Esc] key...");
    windows_.window(handle).flags |= window_flag::shown;
    windows_.put_window(handle);
    while (get_key() != esc) screen_.beep();
    windows_.take_down(handle);
}

void Prompts::retry_or_abort(int handle) {
    windows_.wputs(handle, "Do you want to Retry or Abort (R/A)?");
    windows_.window(handle).flags |= window_flag::shown;
    windows_.put_window(handle);
    for (;;) {
        int key = upper(get_key());
        if (key == 'R') break;
        // execution_terminated does not return, so leaving the loop means Retry.
        if (key == 'A' || key == esc) execution_terminated();
        screen_.beep();
    }
    windows_.take_down(handle);
}

int Prompts::ask_yes_no(int handle) {
    windows_.window(handle).flags |= window_flag::shown;
    windows_.put_window(handle);
    int key;
    do {
        key = upper(get_key());
        // Esc counts as neither Yes nor No: it ends the run from inside the question, so callers
        // see only 1 or 0.
        if (key == esc) execution_terminated();
    } while (key != 'Y' && key != 'N');
    windows_.take_down(handle);
    return key == 'Y' ? 1 : 0;
}

int Prompts::ask_yes_no(int handle, const std::string& key, run::YesNoDefault fallback) {
    // The policy may decline to answer; the empty optional then leads to the keyboard question, as
    // does a run with no policy.
    std::optional<bool> preset = run_.answers ? run_.answers->yes_no(key, fallback) : std::nullopt;
    int answer = 0;
    if (preset) {
        answer = *preset ? 1 : 0;
        windows_.clear_window(handle);
    } else {
        answer = ask_yes_no(handle);
    }
    if (run_.answers) run_.answers->answered(key, answer ? "Y" : "N");
    return answer;
}

void Prompts::press_esc_or_continue() {
    CursorPos at = screen_.get_cursor();
    // The anchor is one row below the cursor, held to rows 3 to 22 and columns 22 to 57: a cursor
    // at row 24, column 0 gives row 22, column 22.
    windows_.set_window_anchor(prompt_window, std::clamp(at.row + 1, 3, 22), std::clamp(at.col, 22, 57));
    windows_.wputs(prompt_window, "Press [Esc] to quit, any other key to continue ... ");
    WindowRecord& w = windows_.window(prompt_window);
    w.flags |= window_flag::shown;
    windows_.put_window(prompt_window);
    int key = waits_go_on() ? 0 : read_prompt_key();
    w.flags &= uint8_t(~window_flag::shown);
    windows_.clear_window(prompt_window);
    if (key == esc) execution_terminated();
    if (w.saved) windows_.scr_pop();
    w.saved = false;
}

int Prompts::check_user_abort() {
    // Returns at once when no key is waiting, so long work can poll it. A waiting key other than
    // Esc is read and dropped.
    if (!run_.machine.keyboard().key_available()) return 0;
    if (get_key() == esc) {
        windows_.wputs(verify_window, "Do you wish to abort the installation (Y/N)?");
        if (ask_yes_no(verify_window)) execution_terminated();
    }
    return 0;
}

void Prompts::note_error(int handle) { run_.note_ending(run::Ending::error, windows_.window_text(handle)); }

void Prompts::error_exit(int handle) {
    // The text is noted first because wait_for_esc adds its own line to the window, which would
    // otherwise become part of the recorded reason.
    note_error(handle);
    wait_for_esc(handle);
    run_.orderly_exit();
}

void Prompts::execution_terminated() {
    run_.note_ending(run::Ending::ended_by_user, "Execution terminated.");
    WindowRecord& w = windows_.window(error_window);
    // The error window may still hold a message, so its shown flag and lines are cleared before
    // the closing text is written.
    w.flags &= uint8_t(~window_flag::shown);
    windows_.clear_window(error_window);
    windows_.wputs(error_window, "Execution terminated.");
    windows_.wputs(error_window, "Press any key to return to the operating system ...");
    w.flags |= window_flag::shown;
    windows_.put_window(error_window);
    read_prompt_key();
    windows_.take_down(error_window);
    run_.orderly_exit();
}

// Writes to the error stream and needs no window, so it also serves when the save stack itself
// fails, as in list_menu and scr_pop.
void Prompts::fatal_message(std::string_view text) {
    run_.note_ending(run::Ending::error, std::string(text));
    run_.err << "\n"
             << text << "\n"
             << "Press any key to continue ..." << std::flush;
    get_key();
    run_.orderly_exit();
}

}  // namespace kaplore::ui
