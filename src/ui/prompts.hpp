// The keyboard and the prompts: the installer's one key read (with the Alt+I credits), the
// waits and questions that put a window up and take it down again, and the ways a prompt
// ends the run.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/keyboard.hpp"
#include "mem/allocator.hpp"

namespace kaplore::run {
class Run;
enum class YesNoDefault;
}  // namespace kaplore::run

namespace kaplore::ui {

class Screen;
class Windows;

class Prompts {
public:
    Prompts(run::Run& run, Screen& screen, Windows& windows) : run_(run), screen_(screen), windows_(windows) {}
    Prompts(const Prompts&) = delete;
    Prompts& operator=(const Prompts&) = delete;

    // --- keys (keys.cpp) ---
    // One key: the character, or 0 for an extended key whose scan code the next call returns.
    // Alt+I shows the credits in the error window and reads on.
    int get_key();

    // --- waits and questions (prompts.cpp) ---
    void show_and_wait(int handle);   // any key; Esc ends the run
    void wait_for_esc(int handle);    // adds "Press the [Esc] key...", beeps until Esc
    void retry_or_abort(int handle);  // adds the R/A question; returns on R, A/Esc end the run
    int ask_yes_no(int handle);       // 1 for Y, 0 for N; Esc ends the run
    // The same for a question the run's answer policy may answer by its key (the window's
    // lines are then dropped unseen); the answer is recorded under the key.
    int ask_yes_no(int handle, const std::string& key, run::YesNoDefault fallback);
    // Whether "press any key" waits go on without a key (an unattended run).
    bool waits_go_on();
    void press_esc_or_continue();  // prompt below the cursor; Esc ends the run
    int check_user_abort();        // Esc waiting: asks whether to abort; returns 0

    // --- the run's ending (prompts.cpp) ---
    [[noreturn]] void execution_terminated();  // "Execution terminated.", a key, orderly_exit
    // An error window that ends the run: its text noted as the run's ending, then
    // wait_for_esc and orderly_exit.
    [[noreturn]] void error_exit(int handle);
    // Notes the window's text as the reason the run ends (before a wait that ends it).
    void note_error(int handle);
    // "\n<text>\n" and "Press any key to continue ..." on the error stream, a key, orderly_exit.
    [[noreturn]] void fatal_message(std::string_view text);

private:
    int read_prompt_key();  // one key; an extended key's scan code is read and dropped
    dos::Key read_bios_key();
    void show_hidden_text();

    run::Run& run_;
    Screen& screen_;
    Windows& windows_;

    uint8_t pending_scan_ = 0;
    bool hidden_text_active_ = false;
    mem::Block<char> hidden_line_;  // "kick_char"
};

}  // namespace kaplore::ui
