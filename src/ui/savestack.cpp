// The screen-save stack: what each pop-up covers is saved before and put back after it.
#include <algorithm>

#include "run/run.hpp"
#include "ui/prompts.hpp"
#include "ui/windows.hpp"

namespace kaplore::ui {

// Returns the new depth, 1 or more, or 0 with the reason in last_screen_error_. depth_ rises only
// at the very end, so a failed push leaves nothing to pop.
int Windows::scr_push(int top, int left, int bottom, int right) {
    if (depth_ >= save_stack_size) {
        last_screen_error_ = "Not enough array storage for screen save";
        return 0;
    }
    // Only the part on the screen can be saved.
    top = std::max(top, 0), left = std::max(left, 0);
    bottom = std::min(bottom, dos::screen_rows - 1), right = std::min(right, dos::screen_cols - 1);
    int rows = std::max(bottom - top + 1, 0), cols = std::max(right - left + 1, 0);

    SaveEntry& entry = save_stack_[depth_];
    // One spare cell is allocated per row, but the copy is packed by cols alone: 25 rows of 80
    // take 2025 cells and fill the first 2000. scr_pop must use the same r * cols + c index.
    entry.cells = mem::Block<dos::Cell>(*run_.mem, uint16_t(rows * (cols + 1)), nullptr);
    if (!entry.cells) {
        last_screen_error_ = "Not enough memory: screen.scr_push";
        return 0;
    }
    entry.cursor = screen_.get_cursor();
    entry.cursor_shape = screen_.get_cursor_shape();
    entry.saved = Rect{top, left, bottom, right};
    entry.viewport = screen_.viewport();
    entry.attr = screen_.get_text_attr();
    entry.second_attr = screen_.second_attr();
    dos::Video& v = screen_.video();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) entry.cells[r * cols + c] = v.at(top + r, left + c);
    return ++depth_;
}

// Entries come back in reverse order of saving, so each pop must match the latest push. On an
// empty stack fatal_message ends the run before depth_ can drop below 0.
void Windows::scr_pop() {
    if (depth_ == 0) prompts_.fatal_message("Internal Error - scr_pop");
    SaveEntry& entry = save_stack_[--depth_];
    const Rect& s = entry.saved;
    int rows = std::max(s.bottom - s.top + 1, 0), cols = std::max(s.right - s.left + 1, 0);
    dos::Video& v = screen_.video();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) v.at(s.top + r, s.left + c) = entry.cells[r * cols + c];
    v.touch();
    screen_.set_cursor(entry.cursor.row, entry.cursor.col);
    screen_.set_cursor_shape(entry.cursor_shape);
    screen_.set_text_attr(entry.attr);
    screen_.set_second_attr(entry.second_attr);
    screen_.set_viewport(entry.viewport.top, entry.viewport.left, entry.viewport.bottom, entry.viewport.right);
    // Frees the copy now instead of holding it until the slot is used again.
    entry.cells.reset();
}

}  // namespace kaplore::ui
