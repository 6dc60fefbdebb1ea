// Teletype output inside the viewport, the viewport itself, the cursor and the attribute.
#include <algorithm>

#include "dos/machine.hpp"
#include "ui/screen.hpp"

namespace kaplore::ui {

int Screen::tab_stop(int i) {
    if (i < 0) return 7;
    if (i >= 79) return 0;
    return (i / 8) * 8 + 7 > i ? (i / 8) * 8 + 7 : (i / 8 + 1) * 8 + 7;
}

int Screen::con_putc(int ch) {
    CursorPos at = get_cursor();
    const Rect& vp = viewport_;
    if (at.col < vp.left) {
        at.col = vp.left;
    } else if (at.col > vp.right) {
        at.col = vp.left;
        ++at.row;
    }
    uint8_t c = uint8_t(ch);
    if ((c < 0x20 || c == 0x7F) && c != '\r' && c != '\n') {
        switch (c) {
        case 8:
            if (at.col > vp.left) --at.col;
            put_char_at(at.row, at.col, ' ', text_attr_);
            set_cursor(at.row, at.col);
            break;
        case 12: clear_viewport(); break;
        case 9:
            if (int stop = tab_stop(at.col)) {
                set_cursor(at.row, stop);
            } else {
                set_cursor(at.row, at.col);
                con_putc('\r');
                con_putc('\n');
            }
            break;
        case 7: beep(); break;
        default: break;  // Ctrl-C and the other control codes show nothing
        }
        return ch;
    }

    bool last_row = at.row == vp.bottom;
    if (at.row > vp.bottom || (last_row && (at.col >= vp.right || c == '\n'))) {
        scroll_viewport(1);
        if (c == '\r') {
            set_cursor(vp.bottom, vp.left);
        } else if (c == '\n') {
            set_cursor(vp.bottom, at.col);
        } else {
            put_char_at(vp.bottom, vp.left, c, text_attr_);
            set_cursor(vp.bottom, vp.left + 1);
        }
        return ch;
    }
    if (c == '\r') {
        set_cursor(at.row, vp.left);
    } else if (c == '\n') {
        set_cursor(at.row + 1, at.col);
    } else {
        put_char_at(at.row, at.col, c, text_attr_);
        set_cursor(at.row, at.col + 1);
    }
    return ch;
}

void Screen::con_puts(std::string_view text) {
    while (!text.empty()) {
        text.remove_prefix(put_plain_run(text));
        if (text.empty()) break;
        char ch = text.front();
        text.remove_prefix(1);
        con_putc(uint8_t(ch));
        if (ch == '\n') con_putc('\r');
    }
}

// The printable characters at the start of `text` that land on the cursor's row short of
// its last column, written as con_putc would write them one by one (the last column and
// control codes, where wrapping and scrolling begin, are left to it). How many were written.
std::size_t Screen::put_plain_run(std::string_view text) {
    CursorPos at = get_cursor();
    const Rect& vp = viewport_;
    if (at.row < 0 || at.row > vp.bottom || at.col < vp.left || at.col >= vp.right) return 0;
    std::size_t n = 0;
    while (n < text.size() && at.col + int(n) < vp.right) {
        auto c = uint8_t(text[n]);
        if (c < 0x20 || c == 0x7F) break;
        ++n;
    }
    if (n == 0) return 0;
    video().poke_text(at.row, at.col, text.substr(0, n), text_attr_);
    set_cursor(at.row, at.col + int(n));
    return n;
}

int Screen::set_viewport(int top, int left, int bottom, int right) {
    top = std::max(top, 0), left = std::max(left, 0);
    bottom = std::min(bottom, dos::screen_rows - 1), right = std::min(right, dos::screen_cols - 1);
    if (top > bottom || left > right) return 0;
    viewport_ = Rect{top, left, bottom, right};
    return 1;
}

void Screen::clear_viewport() {
    clear_rect(viewport_.top, viewport_.left, viewport_.bottom, viewport_.right);
    set_cursor(viewport_.top, viewport_.left);
}

void Screen::clear_rect(int top, int left, int bottom, int right) {
    video().scroll_up(0, text_attr_, top, left, bottom, right);
}

void Screen::scroll_viewport(int lines) {
    const Rect& vp = viewport_;
    if (lines >= 0)
        video().scroll_up(lines == 0 ? 0 : lines, text_attr_, vp.top, vp.left, vp.bottom, vp.right);
    else
        video().scroll_down(-lines, text_attr_, vp.top, vp.left, vp.bottom, vp.right);
}

// The BIOS keeps a column one past the last (the cell after a text that ends at column 79);
// the machine's cursor stops at 79, so that position is remembered here as long as nobody
// else has moved the cursor.
CursorPos Screen::get_cursor() const {
    const dos::Video& v = machine_.video();
    CursorPos shown{v.cursor_row(), v.cursor_col()};
    CursorPos clamped{std::clamp(cursor_.row, 0, dos::screen_rows - 1),
                      std::clamp(cursor_.col, 0, dos::screen_cols - 1)};
    if (clamped.row == shown.row && clamped.col == shown.col) return cursor_;
    return shown;
}

void Screen::set_cursor(int row, int col) {
    cursor_ = CursorPos{std::clamp(row, 0, dos::screen_rows - 1), std::clamp(col, 0, dos::screen_cols)};
    video().set_cursor(row, col);
}

uint16_t Screen::get_cursor_shape() const { return machine_.video().cursor_shape(); }

void Screen::set_cursor_shape(uint16_t shape) { video().set_cursor_shape(shape); }

void Screen::hide_cursor() { set_cursor_shape(cursor_hidden); }

void Screen::line_cursor() { set_cursor_shape(uint16_t((end_scan_line_ - 1) << 8 | end_scan_line_)); }

void Screen::block_cursor() { set_cursor_shape(end_scan_line_); }

uint8_t Screen::set_text_attr(uint8_t attr) {
    uint8_t previous = text_attr_;
    text_attr_ = attr;
    return previous;
}

}  // namespace kaplore::ui
