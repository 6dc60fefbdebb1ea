// Frames, shadows and writes straight into video memory.
#include <algorithm>
#include <string>

#include "ui/screen.hpp"

namespace kaplore::ui {

namespace {

// Draws frames and shadows and copies characters and attributes to and from the text page. The top
// and bottom of a frame go through put_string_at, which packs character and attribute pairs for
// vram_write, and the sides go through put_char_at. Both of these writers move the cursor, while
// the shadow and the vram calls leave it alone.
struct BoxChars {
    uint8_t top_left, top, top_right, side, bottom_left, bottom, bottom_right;
};

constexpr BoxChars box_chars[] = {
    {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xC4, 0xD9}, {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xCD, 0xBC},
    {0xD5, 0xCD, 0xB8, 0xB3, 0xD4, 0xCD, 0xBE}, {0xD6, 0xC4, 0xB7, 0xBA, 0xD3, 0xC4, 0xBD},
    {0xDC, 0xDC, 0xDC, 0xDB, 0xDF, 0xDF, 0xDF},
};

constexpr int video_bytes = dos::screen_rows * dos::screen_cols * 2;

bool on_screen(int row, int col) { return row >= 0 && row < dos::screen_rows && col >= 0 && col < dos::screen_cols; }

}  // namespace

void Screen::draw_box(int top, int left, int bottom, int right, int style, uint8_t attr) {
    dos::Video& v = video();
    // Recolours cells and keeps their characters. For top 5, left 10, bottom 12, right 40 it
    // shades columns 39 and 40 of rows 7 to 11, then row 12 from column 13 to 40.
    if (style == box::shadow) {
        auto shade = [&](int row, int col, uint8_t a) {
            if (on_screen(row, col)) v.at(row, col).attr = a;
        };
        for (int r = top + 2; r <= bottom - 1; ++r) shade(r, right - 1, 0x07), shade(r, right, 0x07);
        for (int c = left + 3; c <= right; ++c) shade(bottom, c, 0x0F);
        v.touch();
        return;
    }
    if (style < 0 || style > box::blocks) return;
    const BoxChars& b = box_chars[style];
    // Left 10 and right 20 give 1 + 9 + 1 = 11 cells; the max keeps a negative count from wrapping
    // to a huge size_t.
    auto edge = [&](uint8_t first, uint8_t middle, uint8_t last) {
        std::string row(1, char(first));
        row.append(std::size_t(std::max(right - left - 1, 0)), char(middle));
        row.push_back(char(last));
        return row;
    };
    put_string_at(top, left, edge(b.top_left, b.top, b.top_right), attr);
    for (int r = top + 1; r < bottom; ++r) {
        put_char_at(r, left, b.side, attr);
        put_char_at(r, right, b.side, attr);
    }
    put_string_at(bottom, left, edge(b.bottom_left, b.bottom, b.bottom_right), attr);
}

void Screen::put_string_at(int row, int col, std::string_view text, uint8_t attr) {
    // Without a NUL, find returns npos and the limit of 81 characters applies.
    text = text.substr(0, std::min<std::size_t>(text.find('\0'), 81));
    int offset = (row * dos::screen_cols + col) * 2;
    std::string cells;
    for (char ch : text) cells.push_back(ch), cells.push_back(char(attr));
    if (row >= 0 && col >= 0) vram_write(offset, reinterpret_cast<const uint8_t*>(cells.data()), int(cells.size()));
    set_cursor(row, col + int(text.size()));
}

int Screen::put_char_at(int row, int col, uint8_t ch, uint8_t attr) {
    if (!on_screen(row, col)) return ch;
    set_cursor(row, col);
    video().write_at_cursor(ch, attr);
    return ch;
}

// No PC adapter is driven here, so there is no retrace to wait for; the copy is bounded by
// the 4000 bytes of the text page.
void Screen::vram_write(int offset, const uint8_t* source, int count) {
    dos::Video& v = video();
    for (int i = 0; i < count; ++i) {
        int at = offset + i;
        // Skips the byte rather than stopping, so a block that starts before the page still shows
        // its visible part.
        if (at < 0 || at >= video_bytes) continue;
        // Even offsets hold characters and odd ones attributes: 163 is the attribute of cell 81,
        // at row 1, column 1.
        dos::Cell& cell = v.at(at / 2 / dos::screen_cols, at / 2 % dos::screen_cols);
        (at % 2 ? cell.attr : cell.ch) = source[i];
    }
    v.touch();
}

void Screen::vram_read(int offset, uint8_t* destination, int count) {
    const dos::Video& v = video();
    for (int i = 0; i < count; ++i) {
        int at = offset + i;
        if (at < 0 || at >= video_bytes) {
            // Offsets outside the page read as zero, which leaves no byte of the destination
            // unset.
            destination[i] = 0;
            continue;
        }
        const dos::Cell& cell = v.at(at / 2 / dos::screen_cols, at / 2 % dos::screen_cols);
        destination[i] = at % 2 ? cell.attr : cell.ch;
    }
}

}  // namespace kaplore::ui
