// The pop-up windows and the screen-save stack under them: the six standard windows, their
// records and stored text lines (wputs), drawing them and taking them down, and the stack
// that saves what each pop-up covers.
#pragma once
#include <array>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mem/allocator.hpp"
#include "ui/screen.hpp"

namespace kaplore::run {
class Run;
}

namespace kaplore::ui {

class Prompts;

// Window handles. 0 is plain teletype output into the viewport; the others are the six
// windows init_screen creates, in this order.
constexpr int console = 0;
constexpr int error_window = 1;         // " ERROR ": fatal problems, termination message
constexpr int anykey_window = 2;        // " PRESS ANY KEY ": information awaiting a key
constexpr int verify_window = 3;        // " VERIFY ": yes/no questions
constexpr int verify_error_window = 4;  // " VERIFY ": disk problems with Retry/Abort
constexpr int prompt_window = 5;        // the Esc-or-continue prompt
constexpr int input_window = 6;         // one-line text entry
constexpr int max_windows = 9;

// Window record flags.
namespace window_flag {
constexpr uint8_t auto_size = 0x01, shown = 0x02, shadow = 0x10;
}

// Lines a window can show; formatted text is cut into lines of at most this many characters.
constexpr int max_window_lines = 21;
constexpr int wputs_line_width = 72;
constexpr int save_stack_size = 10;

struct WindowRecord {
    int top = 0, left = 0, bottom = 0, right = 0;  // the interior; the frame lies one cell outside
    int centre_row = 0, centre_col = 0;            // anchor of an auto-sized window
    int cursor_row = 0, cursor_col = 0;            // the window's own text cursor, absolute
    uint8_t flags = 0;                             // window_flag bits
    uint8_t attr = 0;                              // interior, frame, title and text
    uint8_t second_attr = 0xF0;
    uint16_t cursor_shape = cursor_hidden;
    int border = box::double_line;
    bool has_title = false;
    std::string title;
    std::vector<mem::Block<char>> lines;  // stored text lines, tracked blocks ("wputs: ...")
    bool saved = false;                   // put_window's scr_push succeeded: take_down pops it

    int line_count() const { return int(lines.size()); }
    std::string_view line(int i) const { return lines[i].get(); }
    bool shown() const { return flags & window_flag::shown; }
};

class Windows {
public:
    // `prompts` gives the fatal message a failure here ends the run with.
    Windows(run::Run& run, Screen& screen, Prompts& prompts) : run_(run), screen_(screen), prompts_(prompts) {}
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;

    // --- the windows (windows.cpp) ---
    // Drops every window and makes the six standard ones, coloured as `scheme` says.
    void create_standard_windows(const WindowScheme& scheme);
    int set_window(int centre_row, int centre_col, uint8_t attr, int border, int shadow, const char* title);
    // Sizes (when auto-sized), saves the screen under it, marks it shown and draws it.
    void put_window(int handle);
    // Shown: blanks the interior. Not shown: releases the stored lines. Cursor to top-left.
    void clear_window(int handle);
    // Takes a shown window down: shown flag off, clear_window, scr_pop of its saved rectangle.
    void take_down(int handle);
    void set_window_anchor(int handle, int row, int col);
    int window_anchor_row(int handle) const;
    int window_anchor_col(int handle) const;
    void set_window_cursor(int handle, int row_offset, int col_offset);
    WindowRecord& window(int handle);
    const WindowRecord& window(int handle) const;
    int window_count() const { return int(windows_.size()); }

    // --- text for the windows (wputs.cpp) ---
    // Formats, expands tabs, then prints on the console or stores lines in the window (cut at
    // line feeds and every 72 characters). A null format adds a line holding one space.
    [[gnu::format(printf, 3, 4)]] void wputs(int handle, const char* format, ...);
    void vwputs(int handle, const char* format, va_list args);
    // The text as it stands (no % conversions).
    void wputs_text(int handle, std::string_view text);
    // The window's lines as one line of text.
    std::string window_text(int handle) const;
    // The text of the window put up last if it is shown, else of the screen (its frames left
    // out): the question a wait stands at.
    std::string shown_prompt_text() const;

    // --- screen save stack (savestack.cpp) ---
    // New depth, or 0 with last_screen_error() set (stack full, no memory).
    int scr_push(int top, int left, int bottom, int right);
    void scr_pop();
    int save_depth() const { return depth_; }
    const char* last_screen_error() const { return last_screen_error_; }

private:
    struct SaveEntry {
        Rect viewport;
        Rect saved;
        CursorPos cursor;
        uint16_t cursor_shape = 0;
        uint8_t attr = 0, second_attr = 0;
        mem::Block<dos::Cell> cells;
    };

    void size_window(WindowRecord& w);
    void store_lines(int handle, std::string_view text);

    run::Run& run_;
    Screen& screen_;
    Prompts& prompts_;

    std::vector<std::unique_ptr<WindowRecord>> windows_;  // handle h at index h - 1
    int last_put_window_ = 0;
    std::array<SaveEntry, save_stack_size> save_stack_;
    int depth_ = 0;
    const char* last_screen_error_ = "No error";
};

}  // namespace kaplore::ui
