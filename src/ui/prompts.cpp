// The prompt operations: show a window, wait for the answer, take the window down.
#include <algorithm>
#include <cctype>
#include <optional>

#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "run/answers.hpp"
#include "run/run.hpp"
#include "ui/ui.hpp"

namespace kaplore::ui {

namespace {
constexpr int esc = 27;
int upper(int key) { return key < 0x80 ? dos::dos_toupper(key) : key; }
}  // namespace

bool Ui::waits_go_on() { return run_.answers && run_.answers->continue_wait(); }

int Ui::read_prompt_key() {
    int key = get_key();
    if (key == 0) get_key();
    return key;
}

void Ui::show_and_wait(int handle) {
    WindowRecord& w = window(handle);
    w.flags |= window_flag::shown;
    bool hide_title = handle == error_window && w.has_title;
    if (hide_title) w.has_title = false;
    put_window(handle);
    int key = waits_go_on() ? 0 : read_prompt_key();
    w.flags &= uint8_t(~window_flag::shown);
    clear_window(handle);
    if (hide_title) w.has_title = true;
    if (key == esc) execution_terminated();
    if (w.saved) scr_pop();
    w.saved = false;
}

void Ui::wait_for_esc(int handle) {
    wputs(handle, "Press the [Esc] key...");
    window(handle).flags |= window_flag::shown;
    put_window(handle);
    while (get_key() != esc) beep();
    take_down(handle);
}

void Ui::retry_or_abort(int handle) {
    wputs(handle, "Do you want to Retry or Abort (R/A)?");
    window(handle).flags |= window_flag::shown;
    put_window(handle);
    for (;;) {
        int key = upper(get_key());
        if (key == 'R') break;
        if (key == 'A' || key == esc) execution_terminated();
        beep();
    }
    take_down(handle);
}

int Ui::ask_yes_no(int handle) {
    window(handle).flags |= window_flag::shown;
    put_window(handle);
    int key;
    do {
        key = upper(get_key());
        if (key == esc) execution_terminated();
    } while (key != 'Y' && key != 'N');
    take_down(handle);
    return key == 'Y' ? 1 : 0;
}

int Ui::ask_yes_no(int handle, const std::string& key, run::YesNoDefault fallback) {
    std::optional<bool> preset = run_.answers ? run_.answers->yes_no(key, fallback) : std::nullopt;
    int answer = 0;
    if (preset) {
        answer = *preset ? 1 : 0;
        clear_window(handle);
    } else {
        answer = ask_yes_no(handle);
    }
    if (run_.answers) run_.answers->answered(key, answer ? "Y" : "N");
    return answer;
}

void Ui::press_esc_or_continue() {
    CursorPos at = get_cursor();
    set_window_anchor(prompt_window, std::clamp(at.row + 1, 3, 22), std::clamp(at.col, 22, 57));
    wputs(prompt_window, "Press [Esc] to quit, any other key to continue ... ");
    WindowRecord& w = window(prompt_window);
    w.flags |= window_flag::shown;
    put_window(prompt_window);
    int key = waits_go_on() ? 0 : read_prompt_key();
    w.flags &= uint8_t(~window_flag::shown);
    clear_window(prompt_window);
    if (key == esc) execution_terminated();
    if (w.saved) scr_pop();
    w.saved = false;
}

int Ui::check_user_abort() {
    if (!run_.machine.keyboard().key_available()) return 0;
    if (get_key() == esc) {
        wputs(verify_window, "Do you wish to abort the installation (Y/N)?");
        if (ask_yes_no(verify_window)) execution_terminated();
    }
    return 0;
}

std::string Ui::window_text(int handle) const {
    const WindowRecord& w = window(handle);
    std::string text;
    for (int i = 0; i < w.line_count(); ++i) text.append(w.line(i)).append(1, ' ');
    return run::one_line(text);
}

std::string Ui::shown_prompt_text() {
    if (last_put_window_ > 0 && last_put_window_ <= window_count() && window(last_put_window_).shown())
        return window_text(last_put_window_);
    // No window: a question drawn on the screen itself (a menu); its text without the frames.
    std::string text;
    const dos::Video& screen = video();
    for (int row = 0; row < dos::screen_rows; ++row) {
        for (int col = 0; col < dos::screen_cols; ++col) {
            uint8_t c = screen.at(row, col).ch;
            bool frame = c >= 0xB0 && c <= 0xDF;
            text += c < 0x20 || c == 0x7F || frame ? ' ' : char(c);
        }
        text += '\n';
    }
    return run::one_line(text);
}

void Ui::note_error(int handle) { run_.note_ending(run::Ending::error, window_text(handle)); }

void Ui::error_exit(int handle) {
    note_error(handle);
    wait_for_esc(handle);
    run_.orderly_exit();
}

void Ui::execution_terminated() {
    run_.note_ending(run::Ending::ended_by_user, "Execution terminated.");
    WindowRecord& w = window(error_window);
    w.flags &= uint8_t(~window_flag::shown);
    clear_window(error_window);
    wputs(error_window, "Execution terminated.");
    wputs(error_window, "Press any key to return to the operating system ...");
    w.flags |= window_flag::shown;
    put_window(error_window);
    read_prompt_key();
    take_down(error_window);
    run_.orderly_exit();
}

}  // namespace kaplore::ui
