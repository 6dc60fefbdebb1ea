// The screen: the adapter's video values, the viewport and teletype output into it, the
// cursor and the text attribute, frames and writes straight into video memory. Everything
// goes through the machine's video memory and BIOS video services.
#pragma once
#include <cstdint>
#include <string_view>

#include "dos/video.hpp"

namespace kaplore::dos {
class Machine;
}

namespace kaplore::ui {

// draw_box styles (code page 437 frames); 5 is the drop shadow, 6 means no frame.
namespace box {
constexpr int single = 0, double_line = 1, double_top = 2, double_side = 3, blocks = 4, shadow = 5;
constexpr int none = 6;
}  // namespace box

// Cursor shape that hides the cursor (every window uses it).
constexpr uint16_t cursor_hidden = 0xAAAA;

// Video values published to scripts (@VIDEOCARD, @VIDEOMONITOR): ASCII initials.
namespace adapter_code {
constexpr uint16_t mda = 0x4D, cga = 0x43, ega = 0x45, vga = 0x56;
}
namespace monitor_code {
constexpr uint16_t mono = 0x4D, colour = 0x43, enhanced = 0x48;
}

struct Rect {
    int top = 0, left = 0, bottom = 0, right = 0;
};

struct CursorPos {
    int row = 0, col = 0;
};

// How the standard windows are coloured for the mode chosen: the table's colours, centres
// and shadows, or one attribute (`input_attr` for the input window).
struct WindowScheme {
    bool colour = true;
    uint8_t attr = 0, input_attr = 0;
};

class Screen {
public:
    explicit Screen(dos::Machine& machine) : machine_(machine) {}
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // --- start and end (screen.cpp) ---
    // Detects the adapter and picks colour or monochrome ("BW80", "BW", "MONO", any case,
    // after an optional '-' or '/'; null for none). The screen is ready afterwards.
    WindowScheme init(const char* mode_argument);
    bool ready() const { return ready_; }
    // Start-up mode, attribute, full viewport cleared and start-up cursor shape back.
    void restore();
    // Frame around the whole screen; the work area becomes rows 1..23, columns 1..78.
    void draw_main_frame();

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

    // --- drawing (draw.cpp) ---
    void draw_box(int top, int left, int bottom, int right, int style, uint8_t attr);
    // Straight into video memory (not clipped at the right edge); cursor after the text.
    void put_string_at(int row, int col, std::string_view text, uint8_t attr);
    // One cell through the BIOS; the cursor stays on it. Returns the character.
    int put_char_at(int row, int col, uint8_t ch, uint8_t attr);
    // Copies between memory and video memory (byte offset: row * 160 + col * 2).
    void vram_write(int offset, const uint8_t* source, int count);
    void vram_read(int offset, uint8_t* destination, int count);

    // --- the console, the cursor and the attributes (console.cpp) ---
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
    void set_second_attr(uint8_t attr) { second_attr_ = attr; }
    // The next tab stop after column i (7, 15, ..., 79), 0 from column 79 on.
    static int tab_stop(int i);
    void beep();  // the speaker (the machine's bell)
    // Tells the machine which row a menu shows as chosen (-1: none), for transcripts.
    void mark_highlighted_row(int row);

    // The machine's text page, for copies of whole cells (the save stack) and reading it back.
    dos::Video& video();
    const dos::Video& video() const;

private:
    std::size_t put_plain_run(std::string_view text);  // con_puts: a run of plain characters at once
    void detect_video();
    void choose_mode(const char* mode_argument);

    dos::Machine& machine_;
    bool ready_ = false;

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
};

}  // namespace kaplore::ui
