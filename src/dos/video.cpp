/*
 * Emulates the BIOS text screen on an array of 80x25 cells, with a cursor that the output calls
 * share. Scrolling works on a window cut to the screen, and teletype builds on it when output runs
 * past the last row. Calls that change cells or cursor end in touch(), which raises the generation
 * that front ends compare to know when to redraw. A new method that changes the screen has to do
 * the same.
 */
#include "dos/video.hpp"

#include <algorithm>
#include <cstring>

namespace kaplore::dos {

Video::Video(const VideoConfig& config) : config_(config), mode_(config.start_mode) { cells_.fill(Cell{}); }

void Video::set_mode(uint8_t mode) {
    mode_ = mode;
    cells_.fill(Cell{});
    cursor_row_ = cursor_col_ = 0;
    cursor_shape_ = mode == 7 ? 0x0B0C : 0x0607;
    touch();
}

void Video::set_cursor(int row, int col) {
    cursor_row_ = std::clamp(row, 0, screen_rows - 1);
    cursor_col_ = std::clamp(col, 0, screen_cols - 1);
    touch();
}

// Clamps each edge by itself and swaps nothing, so a reversed window can stay reversed and the
// callers test for it. One wholly below the screen shrinks to the last row.
static void clamp_rect(int& top, int& left, int& bottom, int& right) {
    top = std::clamp(top, 0, screen_rows - 1);
    bottom = std::clamp(bottom, 0, screen_rows - 1);
    left = std::clamp(left, 0, screen_cols - 1);
    right = std::clamp(right, 0, screen_cols - 1);
}

// One row of a window, `width` cells from `left`, as another row has them or blank.
void Video::copy_row(int to, int from, int left, int width) {
    // Does not touch(): the scroll that calls this does so once at its end.
    std::memmove(&at(to, left), &at(from, left), std::size_t(width) * sizeof(Cell));
}
void Video::blank_row(int row, int left, int width, uint8_t attr) {
    std::fill_n(&at(row, left), width, Cell{' ', attr});
}

void Video::scroll_up(int lines, uint8_t attr, int top, int left, int bottom, int right) {
    clamp_rect(top, left, bottom, right);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    // A count of 0, or one that covers the window, blanks it all: the copy loop then has no row to
    // move.
    if (lines <= 0 || lines >= height) lines = height;
    int width = right - left + 1;
    // Goes from the top down so that no row is overwritten before it is copied. For rows 0 to 4
    // and 2 lines, rows 0 to 2 take 2 to 4, then 3 and 4 are blanked.
    for (int r = top; r + lines <= bottom; ++r) copy_row(r, r + lines, left, width);
    for (int r = std::max(top, bottom - lines + 1); r <= bottom; ++r) blank_row(r, left, width, attr);
    touch();
}

void Video::scroll_down(int lines, uint8_t attr, int top, int left, int bottom, int right) {
    clamp_rect(top, left, bottom, right);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    if (lines <= 0 || lines >= height) lines = height;
    int width = right - left + 1;
    // Goes from the bottom up for the same reason, as rows now move down.
    for (int r = bottom; r - lines >= top; --r) copy_row(r, r - lines, left, width);
    for (int r = top; r <= std::min(bottom, top + lines - 1); ++r) blank_row(r, left, width, attr);
    touch();
}

void Video::write_at_cursor(uint8_t ch, uint8_t attr, int count) {
    int pos = cursor_row_ * screen_cols + cursor_col_;
    // Runs on into the following rows and stops at the end of the screen. The cursor stays where
    // it was.
    for (int i = 0; i < count && pos + i < screen_rows * screen_cols; ++i) cells_[pos + i] = Cell{ch, attr};
    touch();
}

void Video::teletype(uint8_t ch, uint8_t attr) {
    switch (ch) {
    case 7: bell(); return;
    case 8:
        // Moves back without erasing, and not past column 0.
        if (cursor_col_ > 0) --cursor_col_;
        touch();
        return;
    case 13:
        cursor_col_ = 0;
        touch();
        return;
    // A line feed keeps the column and shares the row advance below with a wrapped line.
    case 10: break;
    default:
        at(cursor_row_, cursor_col_) = Cell{ch, attr};
        if (++cursor_col_ < screen_cols) {
            touch();
            return;
        }
        cursor_col_ = 0;
        break;
    }
    if (++cursor_row_ >= screen_rows) {
        cursor_row_ = screen_rows - 1;
        // The new row takes its attribute from the first cell of the last row, read before the
        // scroll moves it.
        scroll_up(1, at(cursor_row_, 0).attr, 0, 0, screen_rows - 1, screen_cols - 1);
    }
    touch();
}

bool Video::ega_info(uint8_t& memory_code, bool& mono) const {
    if (config_.adapter != Adapter::ega && config_.adapter != Adapter::vga) return false;
    // Steps of 64 KB, rounded down: 200 KB gives 2, and anything under 128 gives 0.
    memory_code = config_.memory_kb >= 256 ? 3 : config_.memory_kb >= 192 ? 2 : config_.memory_kb >= 128 ? 1 : 0;
    mono = config_.monitor == Monitor::mono;
    return true;
}

void Video::poke(int row, int col, Cell cell) {
    if (row < 0 || row >= screen_rows || col < 0 || col >= screen_cols) return;
    at(row, col) = cell;
    touch();
}

void Video::poke_text(int row, int col, std::string_view text, uint8_t attr) {
    if (row < 0 || row >= screen_rows || col < 0 || col >= screen_cols) return;
    // Cut at the row's end, as the cells after it belong to the next row: from column 78 only two
    // characters fit.
    std::size_t n = std::min<std::size_t>(text.size(), std::size_t(screen_cols - col));
    Cell* cell = &at(row, col);
    for (std::size_t i = 0; i < n; ++i) cell[i] = Cell{uint8_t(text[i]), attr};
    touch();
}

}  // namespace kaplore::dos
