// The terminal front end: draws the machine's 80x25 video memory with ncursesw (code page
// 437 glyphs, the 16 PC colours), redraws only the cells that changed, turns terminal keys
// into PC keys, and gives the terminal back on every way out.
#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <stdexcept>
#include <string>

#include "dos/keyboard.hpp"
#include "dos/machine.hpp"

namespace kaplore::host {

// The terminal cannot be used (not a terminal, unknown type, smaller than 80x25).
struct TerminalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The terminal went away (hang-up, end of input) while the program waited for a key.
struct TerminalClosed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TerminalFrontEnd : public dos::KeySource {
public:
    // Attaches itself to the machine's keyboard and exec hooks; the terminal is taken by start().
    explicit TerminalFrontEnd(dos::Machine& machine);
    ~TerminalFrontEnd() override;
    TerminalFrontEnd(const TerminalFrontEnd&) = delete;
    TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

    // Takes the terminal (curses, raw keys, signal handlers). Throws TerminalError, leaving
    // the terminal as it was, when standard input and output are not a terminal of at
    // least 80x25.
    void start();
    // Gives the terminal back as it was; safe to call more than once.
    void stop();
    bool active() const { return active_; }

    // Keeps the screen up to date while waiting; the real clock runs meanwhile.
    dos::Key wait_key() override;
    std::optional<dos::Key> poll_key() override;
    // A DOS call of the program: keys typed meanwhile go to the BIOS queue, Ctrl-C raises Ctrl-Break.
    void poll_break() override;
    // SIGTERM or SIGHUP arrived (host/signals.hpp).
    std::optional<int> stop_requested() override;
    std::string stop_reason() const override { return stop_reason_; }

    // Brings the terminal up to date with video memory (all cells when `force`).
    void draw(bool force = false);

private:
    enum class Read { key, nothing, closed };
    Read read_key(int timeout_ms, dos::Key& key);
    std::optional<dos::Key> translate_char(wint_t ch);
    std::optional<dos::Key> translate_code(int code);
    void handle_resize();
    void draw_cell(int row, int col, const dos::Cell& cell);
    void draw_status_line(const std::string& text);
    std::string status_text() const;
    void take_signals();
    void release_signals();
    void after_host_program();
    bool big_enough() const;

    dos::Machine& machine_;
    void* screen_ = nullptr;  // the curses SCREEN while active
    bool active_ = false;
    bool too_small_ = false;
    bool colour_ = false;
    bool bright_colours_ = false;  // the terminal has 16 colours
    bool pairs_16_ = false;        // a pair for each of the 16x8 combinations
    std::array<dos::Cell, dos::screen_rows * dos::screen_cols> drawn_{};
    bool drawn_valid_ = false;
    uint64_t drawn_generation_ = 0;
    uint32_t bells_heard_ = 0;
    uint8_t drawn_mode_ = 0;
    std::string drawn_status_;
    int failed_reads_ = 0;
    std::chrono::steady_clock::time_point last_poll_{};
    bool last_poll_found_key_ = false;
    std::string stop_reason_;
};

}  // namespace kaplore::host
