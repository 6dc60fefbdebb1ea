// Video memory (80x25 cells) and the BIOS video services over it.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace kaplore::dos {

constexpr int screen_rows = 25;
constexpr int screen_cols = 80;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

enum class Adapter : uint8_t { mda = 'M', cga = 'C', ega = 'E', vga = 'V' };
enum class Monitor : uint8_t { mono = 'M', colour = 'C', enhanced = 'H' };

struct VideoConfig {
    Adapter adapter = Adapter::vga;
    Monitor monitor = Monitor::enhanced;
    uint8_t start_mode = 3;    // BIOS mode at start-up (7 for monochrome)
    uint16_t memory_kb = 256;  // video memory the EGA/VGA information call reports
};

// The BIOS video services (interrupt 10h) the installer uses, plus direct access to the
// text buffer ("video memory"). Front ends read `cells()` and `generation()` to redraw.
class Video {
public:
    explicit Video(const VideoConfig& config);

    const VideoConfig& config() const { return config_; }

    // Direct video-memory access, row-major, as at segment B800h / B000h.
    Cell& at(int row, int col) { return cells_[row * screen_cols + col]; }
    const Cell& at(int row, int col) const { return cells_[row * screen_cols + col]; }
    const std::array<Cell, screen_rows * screen_cols>& cells() const { return cells_; }
    uint16_t segment() const { return mode_ == 7 ? 0xB000 : 0xB800; }

    // Function 00h / 0Fh: set and get the video mode. Setting a mode clears the screen.
    void set_mode(uint8_t mode);
    uint8_t mode() const { return mode_; }
    // Function 01h: cursor shape (start line in the high byte, end line in the low byte;
    // bit 5 of the start line, as in 0x2000 or 0xAAAA-style values, hides the cursor).
    void set_cursor_shape(uint16_t shape) {
        cursor_shape_ = shape;
        touch();
    }
    uint16_t cursor_shape() const { return cursor_shape_; }
    bool cursor_visible() const { return (cursor_shape_ & 0x2000) == 0; }
    // Functions 02h / 03h: cursor position (page 0 only).
    void set_cursor(int row, int col);
    int cursor_row() const { return cursor_row_; }
    int cursor_col() const { return cursor_col_; }
    // Functions 06h / 07h: scroll a window up or down by `lines` (0 clears it) filling with `attr`.
    void scroll_up(int lines, uint8_t attr, int top, int left, int bottom, int right);
    void scroll_down(int lines, uint8_t attr, int top, int left, int bottom, int right);
    // Function 08h / 09h: read and write the cell under the cursor (09h writes `count` copies).
    Cell read_at_cursor() const { return at(cursor_row_, cursor_col_); }
    void write_at_cursor(uint8_t ch, uint8_t attr, int count = 1);
    // Function 0Eh: teletype output with bell, backspace, CR, LF and scrolling of the full screen.
    void teletype(uint8_t ch, uint8_t attr = 0x07);
    // Function 12h BL=10h: EGA information; false on CGA/MDA (the call returns unchanged).
    bool ega_info(uint8_t& memory_code, bool& mono) const;

    // Writes a cell straight into video memory.
    void poke(int row, int col, Cell cell);
    // Writes characters in one attribute from (row, col) on, as pokes one by one would; what
    // falls beyond the row's end is left out.
    void poke_text(int row, int col, std::string_view text, uint8_t attr);

    // Bell: counted here; the terminal front end sounds it, the headless one reports it.
    void bell() {
        ++bells_;
        touch();
    }
    uint32_t bells() const { return bells_; }

    // The row a program's menu shows as the chosen entry, as the program tells it: a
    // transcript, which shows no colours, names it. -1 while no menu is open.
    void set_highlighted_row(int row) { highlighted_row_ = row; }
    int highlighted_row() const { return highlighted_row_; }

    // Incremented on every change, so front ends can redraw only when needed.
    uint64_t generation() const { return generation_; }
    void touch() { ++generation_; }

private:
    void copy_row(int to, int from, int left, int width);
    void blank_row(int row, int left, int width, uint8_t attr);

    VideoConfig config_;
    std::array<Cell, screen_rows * screen_cols> cells_{};
    uint8_t mode_;
    uint16_t cursor_shape_ = 0x0607;
    int cursor_row_ = 0;
    int cursor_col_ = 0;
    uint32_t bells_ = 0;
    uint64_t generation_ = 0;
    int highlighted_row_ = -1;
};

}  // namespace kaplore::dos
