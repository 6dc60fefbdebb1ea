// The text-mode user interface: the 80x25 screen, the six standard windows and their save
// stack, messages and prompts, the line editor and list menus, and the DOS error texts.
// One Ui per run (run.ui); everything goes through the machine's video memory, BIOS video
// services and keyboard.
#pragma once
#include <array>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/keyboard.hpp"
#include "dos/video.hpp"
#include "mem/allocator.hpp"
#include "ui/charclass.hpp"

namespace kaplore::run {
class Run;
enum class YesNoDefault;
}  // namespace kaplore::run

namespace kaplore::ui {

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

// draw_box styles (code page 437 frames); 5 is the drop shadow, 6 means no frame.
namespace box {
constexpr int single = 0, double_line = 1, double_top = 2, double_side = 3, blocks = 4, shadow = 5;
constexpr int none = 6;
}  // namespace box

// Window record flags.
namespace window_flag {
constexpr uint8_t auto_size = 0x01, shown = 0x02, shadow = 0x10;
}

// Cursor shape that hides the cursor (every window uses it).
constexpr uint16_t cursor_hidden = 0xAAAA;

// Video values published to scripts (@VIDEOCARD, @VIDEOMONITOR): ASCII initials.
namespace adapter_code {
constexpr uint16_t mda = 0x4D, cga = 0x43, ega = 0x45, vga = 0x56;
}
namespace monitor_code {
constexpr uint16_t mono = 0x4D, colour = 0x43, enhanced = 0x48;
}

// Lines a window can show; formatted text is cut into lines of at most this many characters.
constexpr int max_window_lines = 21;
constexpr int wputs_line_width = 72;
constexpr int save_stack_size = 10;
constexpr int sel_entries = 4000;

// dosprob action flags: bit 0 says a retry can help; 0x100 marks an entry without text.
namespace action {
constexpr uint16_t retry = 0x01, no_text = 0x100;
}

struct Rect {
    int top = 0, left = 0, bottom = 0, right = 0;
};

struct CursorPos {
    int row = 0, col = 0;
};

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

// The record critical_error_handler fills and dosprob consumes.
struct ErrorRecord {
    uint8_t status = 0;          // 1 or 3 while an error is recorded
    uint16_t code = 0;           // 83 for a critical error, else an extended error code
    uint8_t critical_index = 0;  // critical-error number 0..12
    uint16_t device_word = 0;    // AX: bit 15 set for a character device, low byte the drive
};

class Ui {
public:
    explicit Ui(run::Run& run);
    ~Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    // --- start and end (screen.cpp) ---
    // Detects the adapter, picks colour or monochrome ("BW80", "BW", "MONO", any case, after an
    // optional '-' or '/'; null for none) and creates the six windows.
    void init_screen(const char* mode_argument);
    bool screen_ready() const { return ready_; }
    // Start-up mode, attribute, full viewport cleared and start-up cursor shape back.
    void screen_exit();
    // Frame around the whole screen; the work area becomes rows 1..23, columns 1..78.
    void draw_main_frame();
    // "\n<text>\n" and "Press any key to continue ..." on the error stream, a key, orderly_exit.
    [[noreturn]] void fatal_message(std::string_view text);

    // --- video values (detect_video) ---
    uint16_t adapter() const { return adapter_; }              // adapter_code
    uint16_t monitor() const { return monitor_; }              // monitor_code
    uint16_t graphics_mode() const { return graphics_mode_; }  // 0, 6, 13, 14, 15, 16 or 18
    uint16_t video_memory_kb() const { return video_memory_kb_; }
    uint8_t startup_mode() const { return startup_mode_; }
    uint8_t current_mode() const { return current_mode_; }  // @VIDEOMODE
    uint8_t startup_attr() const { return startup_attr_; }
    uint16_t video_segment() const { return video_segment_; }
    bool retrace_wait() const { return retrace_wait_; }
    // Set for monochrome attributes (mode 7, or BW80/BW/MONO): pick mono-safe colours then.
    bool mono_flag() const { return mono_flag_; }

    // --- windows (windows.cpp) ---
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

    // --- screen save stack (savestack.cpp) ---
    // New depth, or 0 with last_screen_error() set (stack full, no memory).
    int scr_push(int top, int left, int bottom, int right);
    void scr_pop();
    int save_depth() const { return depth_; }
    const char* last_screen_error() const { return last_screen_error_; }

    // --- drawing and output (draw.cpp, console.cpp) ---
    void draw_box(int top, int left, int bottom, int right, int style, uint8_t attr);
    // Straight into video memory (not clipped at the right edge); cursor after the text.
    void put_string_at(int row, int col, std::string_view text, uint8_t attr);
    // One cell through the BIOS; the cursor stays on it. Returns the character.
    int put_char_at(int row, int col, uint8_t ch, uint8_t attr);
    // Teletype output inside the viewport (tabs, backspace, form feed, bell, scrolling).
    int con_putc(int ch);
    void con_puts(std::string_view text);                        // a carriage return follows every line feed
    int set_viewport(int top, int left, int bottom, int right);  // 0 for an empty rectangle
    Rect viewport() const { return viewport_; }
    void clear_viewport();  // in the current attribute; cursor to the top-left corner
    void clear_rect(int top, int left, int bottom, int right);
    void scroll_viewport(int lines);
    CursorPos get_cursor() const;
    void set_cursor(int row, int col);
    uint16_t get_cursor_shape() const;
    void set_cursor_shape(uint16_t shape);
    void hide_cursor();
    void line_cursor();
    void block_cursor();
    uint8_t set_text_attr(uint8_t attr);  // returns the previous one
    uint8_t get_text_attr() const { return text_attr_; }
    uint8_t second_attr() const { return second_attr_; }
    // Copies between memory and video memory (byte offset: row * 160 + col * 2).
    void vram_write(int offset, const uint8_t* source, int count);
    void vram_read(int offset, uint8_t* destination, int count);
    // The next tab stop after column i (7, 15, ..., 79), 0 from column 79 on.
    static int tab_stop(int i);

    // --- messages and prompts (wputs.cpp, keys.cpp, prompts.cpp) ---
    // Formats, expands tabs, then prints on the console or stores lines in the window (cut at
    // line feeds and every 72 characters). A null format adds a line holding one space.
    [[gnu::format(printf, 3, 4)]] void wputs(int handle, const char* format, ...);
    void vwputs(int handle, const char* format, va_list args);
    // The text as it stands (no % conversions).
    void wputs_text(int handle, std::string_view text);
    // One key: the character, or 0 for an extended key whose scan code the next call returns.
    // Alt+I shows the credits in the error window and reads on.
    int get_key();
    void show_and_wait(int handle);   // any key; Esc ends the run
    void wait_for_esc(int handle);    // adds "Press the [Esc] key...", beeps until Esc
    void retry_or_abort(int handle);  // adds the R/A question; returns on R, A/Esc end the run
    int ask_yes_no(int handle);       // 1 for Y, 0 for N; Esc ends the run
    // The same for a question the run's answer policy may answer by its key (the window's
    // lines are then dropped unseen); the answer is recorded under the key.
    int ask_yes_no(int handle, const std::string& key, run::YesNoDefault fallback);
    // Whether "press any key" waits go on without a key (an unattended run).
    bool waits_go_on();
    void press_esc_or_continue();              // prompt below the cursor; Esc ends the run
    int check_user_abort();                    // Esc waiting: asks whether to abort; returns 0
    [[noreturn]] void execution_terminated();  // "Execution terminated.", a key, orderly_exit
    // An error window that ends the run: its text noted as the run's ending, then
    // wait_for_esc and orderly_exit.
    [[noreturn]] void error_exit(int handle);
    // Notes the window's text as the reason the run ends (before a wait that ends it).
    void note_error(int handle);
    // The window's lines as one line of text.
    std::string window_text(int handle) const;
    void beep();                               // the speaker (the machine's bell)

    // --- line editor and list menus (editor.cpp, input_prompt.cpp, menu.cpp, selection.cpp) ---
    // Edits `buffer` in a field of `width` cells one column right of `col`. Returns 13 (Enter),
    // 27 (Esc on an empty field), or the scan codes 0x48 (Up) and 0x50 (Down).
    int edit_line(int row, int col, int max_length, char fill, std::string& buffer, int cls, uint8_t attr, int width);
    // edit_line in input_window with the prompt as its title, placed by the window's anchor.
    int input_window_prompt(std::string_view prompt, std::string& buffer, int max_length, int cls);
    bool insert_mode() const { return insert_mode_; }
    void set_insert_mode(bool on) { insert_mode_ = on; }
    // Picks one entry (or, in check-box mode, marks entries YES/NO through the selection bits)
    // in a style-4 box framing rows top..bottom, columns left..right. Returns the chosen index,
    // or -1 for Esc or an empty list (last < 0). Entry texts are given back without marks.
    int list_menu(std::vector<std::string>& items, int top, int left, int bottom, int right, int last, int initial,
                  bool checkbox);
    // Tells the machine which row a menu shows as chosen (-1: none), for transcripts.
    void mark_highlighted_row(int row);
    int sel_test(int index);         // non-zero when set
    int sel_set(int index, int on);  // the bit after the change
    void sel_clear_all();

    // --- DOS error texts (dosprob.cpp) ---
    // Records a critical error (number 0..12, AX of the interrupt); the DOS call then fails.
    void critical_error_handler(uint8_t number, uint16_t device_word);
    // Installs / removes the handler on the machine (the constructor installs it).
    void install_critical_handler();
    void release_critical_handler();
    // Records an extended error code for the next dosprob. The installer's own failures leave
    // the record to the handler (a failure that is not the hardware's has no DOS text); this
    // serves any other writer.
    void record_dos_error(uint16_t code);
    // The recorded error as a text and its action flags (0 and null when nothing is recorded);
    // clears the record. The text stays valid until the next call.
    const char* dosprob(uint16_t* flags);
    const ErrorRecord& error_record() const { return error_record_; }

    run::Run& run() { return run_; }

private:
    std::size_t put_plain_run(std::string_view text);  // con_puts: a run of plain characters at once
    struct SaveEntry {
        Rect viewport;
        Rect saved;
        CursorPos cursor;
        uint16_t cursor_shape = 0;
        uint8_t attr = 0, second_attr = 0;
        mem::Block<dos::Cell> cells;
    };

    dos::Video& video();
    void detect_video();
    void create_windows(bool colour, uint8_t attr, uint8_t input_attr);
    void size_window(WindowRecord& w);
    void store_lines(int handle, std::string_view text);
    int read_prompt_key();  // one key; an extended key's scan code is read and dropped
    dos::Key read_bios_key();
    std::string shown_prompt_text();  // the text of the window put up last if shown, else of the screen
    void show_hidden_text();
    uint8_t* sel_bits();

    run::Run& run_;
    bool ready_ = false;

    // video state
    uint8_t startup_mode_ = 3, current_mode_ = 3;
    uint8_t startup_attr_ = 0x07;
    uint16_t startup_cursor_shape_ = 0x0607;
    uint8_t end_scan_line_ = 7;
    uint16_t video_segment_ = 0xB800;
    bool retrace_wait_ = true;
    bool mono_flag_ = false;
    uint16_t adapter_ = adapter_code::cga, monitor_ = monitor_code::colour;
    uint16_t graphics_mode_ = 6, video_memory_kb_ = 16;
    uint8_t text_attr_ = 0x07, second_attr_ = 0x70;
    Rect viewport_{0, 0, 24, 79};
    CursorPos cursor_;  // may stand one column past the last

    std::vector<std::unique_ptr<WindowRecord>> windows_;  // handle h at index h - 1
    std::array<SaveEntry, save_stack_size> save_stack_;
    int depth_ = 0;
    const char* last_screen_error_ = "No error";

    uint8_t pending_scan_ = 0;
    int last_put_window_ = 0;
    bool hidden_text_active_ = false;
    mem::Block<char> hidden_line_;  // "kick_char"

    bool insert_mode_ = true;
    mem::Block<uint8_t> sel_bits_;  // "list"

    ErrorRecord error_record_;
    mem::Block<char> dosprob_text_;  // "dosprob"
};

}  // namespace kaplore::ui
