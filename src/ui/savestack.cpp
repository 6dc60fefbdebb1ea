// The screen-save stack: what each pop-up covers is saved before and put back after it.
#include <algorithm>

#include "run/run.hpp"
#include "ui/ui.hpp"

namespace kaplore::ui {

// Copies a screen rectangle with the cursor, attributes and viewport onto a stack, and scr_pop
// puts the latest one back. Pushes and pops must pair up in reverse order. A push returns the new
// depth, or 0 with last_screen_error_ set.
int Ui::scr_push(int top, int left, int bottom, int right) {
    if (depth_ >= save_stack_size) {
        last_screen_error_ = "Not enough array storage for screen save";
        return 0;
    }
    // Only the part on the screen can be saved.
    top = std::max(top, 0), left = std::max(left, 0);
    bottom = std::min(bottom, dos::screen_rows - 1), right = std::min(right, dos::screen_cols - 1);
    int rows = std::max(bottom - top + 1, 0), cols = std::max(right - left + 1, 0);

    SaveEntry& entry = save_stack_[depth_];
    entry.cells = mem::Block<dos::Cell>(*run_.mem, uint16_t(rows * (cols + 1)), nullptr);
    if (!entry.cells) {
        last_screen_error_ = "Not enough memory: screen.scr_push";
        return 0;
    }
    entry.cursor = get_cursor();
    entry.cursor_shape = get_cursor_shape();
    entry.saved = Rect{top, left, bottom, right};
    entry.viewport = viewport_;
    entry.attr = text_attr_;
    entry.second_attr = second_attr_;
    dos::Video& v = video();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) entry.cells[r * cols + c] = v.at(top + r, left + c);
    // The depth grows only after the entry is complete, so a failed push leaves the stack as it
    // was and needs no pop.
    return ++depth_;
}

void Ui::scr_pop() {
    if (depth_ == 0) fatal_message("Internal Error - scr_pop");
    SaveEntry& entry = save_stack_[--depth_];
    const Rect& s = entry.saved;
    // Uses the clipped rectangle stored by scr_push, so that r * cols + c finds the same cells
    // again.
    int rows = std::max(s.bottom - s.top + 1, 0), cols = std::max(s.right - s.left + 1, 0);
    dos::Video& v = video();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) v.at(s.top + r, s.left + c) = entry.cells[r * cols + c];
    v.touch();
    set_cursor(entry.cursor.row, entry.cursor.col);
    set_cursor_shape(entry.cursor_shape);
    text_attr_ = entry.attr;
    second_attr_ = entry.second_attr;
    viewport_ = entry.viewport;
    // Releases the cell block at once; the slot itself is reused by the next push.
    entry.cells.reset();
}

}  // namespace kaplore::ui
