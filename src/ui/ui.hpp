// The text-mode user interface of one run (run.ui). It owns the parts, each with its own
// state and header: the screen (video values, console output, frames), the windows and the
// screen-save stack (with wputs), the prompts (keys, waits, questions), the line editor, the
// list menus with their selection bits, and the DOS error texts. Callers reach a part
// through its accessor (ui.screen().set_cursor(...), ui.menus().list_menu(...)); the
// messages, console output and prompts that run through every statement are forwarded here
// (ui.wputs(...), ui.clear_viewport(), ui.retry_or_abort(...)).
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/dosprob.hpp"
#include "ui/editor.hpp"
#include "ui/menus.hpp"
#include "ui/prompts.hpp"
#include "ui/screen.hpp"
#include "ui/windows.hpp"

namespace kaplore::run {
class Run;
}

namespace kaplore::ui {

class Ui {
public:
    explicit Ui(run::Run& run);
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    // --- start and end ---
    // Sets the screen up for the display word (see Screen::init) and creates the six windows.
    void init_screen(const char* mode_argument);
    bool screen_ready() const { return screen_.ready(); }
    // Start-up mode, attribute, full viewport cleared and start-up cursor shape back.
    void screen_exit() { screen_.restore(); }

    // --- the parts ---
    Screen& screen() { return screen_; }
    const Screen& screen() const { return screen_; }
    Windows& windows() { return windows_; }
    const Windows& windows() const { return windows_; }
    Prompts& prompts() { return prompts_; }
    Editor& editor() { return editor_; }
    Menus& menus() { return menus_; }
    DosErrors& errors() { return errors_; }
    const DosErrors& errors() const { return errors_; }

    // --- messages (Windows) ---
    [[gnu::format(printf, 3, 4)]] void wputs(int handle, const char* format, ...);
    void wputs_text(int handle, std::string_view text) { windows_.wputs_text(handle, text); }

    // --- the console (Screen) ---
    int con_putc(int ch) { return screen_.con_putc(ch); }
    void con_puts(std::string_view text) { screen_.con_puts(text); }
    void clear_viewport() { screen_.clear_viewport(); }

    // --- keys, waits and questions (Prompts) ---
    int get_key() { return prompts_.get_key(); }
    void show_and_wait(int handle) { prompts_.show_and_wait(handle); }
    void wait_for_esc(int handle) { prompts_.wait_for_esc(handle); }
    void retry_or_abort(int handle) { prompts_.retry_or_abort(handle); }
    int ask_yes_no(int handle) { return prompts_.ask_yes_no(handle); }
    int ask_yes_no(int handle, const std::string& key, run::YesNoDefault fallback) {
        return prompts_.ask_yes_no(handle, key, fallback);
    }
    void press_esc_or_continue() { prompts_.press_esc_or_continue(); }
    int check_user_abort() { return prompts_.check_user_abort(); }
    [[noreturn]] void execution_terminated() { prompts_.execution_terminated(); }
    [[noreturn]] void error_exit(int handle) { prompts_.error_exit(handle); }
    void note_error(int handle) { prompts_.note_error(handle); }
    void beep() { screen_.beep(); }

    // --- DOS error texts (DosErrors) ---
    const char* dosprob(uint16_t* flags) { return errors_.dosprob(flags); }

private:
    // In this order: each part may use those before it from its constructor on; the
    // windows hold the prompts for their fatal message before the prompts exist.
    Screen screen_;
    Windows windows_;
    Prompts prompts_;
    Editor editor_;
    Menus menus_;
    DosErrors errors_;
};

}  // namespace kaplore::ui
