// The pop-up windows: the standard six, records, sizing, drawing and taking them down.
#include <algorithm>
#include <stdexcept>

#include "ui/prompts.hpp"
#include "ui/windows.hpp"

namespace kaplore::ui {

WindowRecord& Windows::window(int handle) {
    if (handle < 1 || handle > window_count()) throw std::out_of_range("no such window handle");
    return *windows_[handle - 1];
}

const WindowRecord& Windows::window(int handle) const {
    if (handle < 1 || handle > window_count()) throw std::out_of_range("no such window handle");
    return *windows_[handle - 1];
}

// Colour: the table's attributes, centres and shadows. Monochrome and black-and-white: one
// attribute (the input window's own), centre column 40, no shadows.
void Windows::create_standard_windows(const WindowScheme& scheme) {
    struct Spec {
        int row, col;
        uint8_t colour_attr;
        const char* title;
    };
    static constexpr Spec specs[] = {
        {9, 39, 0x4F, " ERROR "},   {15, 39, 0x2F, " PRESS ANY KEY "},
        {13, 39, 0x2F, " VERIFY "}, {13, 39, 0x4F, " VERIFY "},
        {20, 0, 0x2F, nullptr},     {0, 0, 0x2F, nullptr},
    };
    windows_.clear();
    bool colour = scheme.colour;
    for (const Spec& spec : specs) {
        int handle = window_count() + 1;
        uint8_t mono_attr = handle == input_window ? scheme.input_attr : scheme.attr;
        set_window(spec.row, colour ? spec.col : 40, colour ? spec.colour_attr : mono_attr, box::double_line,
                   colour ? 1 : 0, spec.title);
    }
}

int Windows::set_window(int centre_row, int centre_col, uint8_t attr, int border, int shadow, const char* title) {
    if (window_count() >= max_windows) prompts_.fatal_message("Not enough memory: screen.set_window");
    auto w = std::make_unique<WindowRecord>();
    w->top = w->bottom = w->centre_row = w->cursor_row = centre_row;
    w->left = w->right = w->centre_col = w->cursor_col = centre_col;
    w->attr = attr;
    w->border = border;
    w->flags = window_flag::auto_size | ((shadow & 1) ? window_flag::shadow : 0);
    if (title) {
        w->has_title = true;
        w->title = title;
    }
    windows_.push_back(std::move(w));
    return window_count();
}

// Auto-sized windows take the width of their longest line (or title) around the anchor. The
// interior is then kept within rows 2..23 and columns 2..77 so that frame and shadow fit on
// the screen; a window anchored too near an edge is moved back as a whole, so its lines are
// neither cut nor written over its frame or below the screen.
void Windows::size_window(WindowRecord& w) {
    if (w.line_count() > max_window_lines) prompts_.fatal_message("Diagnostic Error: unterminated array, put_window");
    if (w.flags & window_flag::auto_size) {
        int width = w.has_title ? int(w.title.size()) : 0;
        for (int i = 0; i < w.line_count(); ++i) width = std::max(width, int(w.line(i).size()));
        w.left = std::max(w.centre_col - width / 2, 1);
        w.right = w.left + width + 1;
        w.top = std::max(w.centre_row - w.line_count() / 2, 0);
        w.bottom = w.top + std::max(w.line_count(), 1) - 1;
    }
    if (w.top < 2) w.bottom += 2 - w.top, w.top = 2;
    if (w.bottom > 23) w.top = std::max(2, w.top - (w.bottom - 23)), w.bottom = 23;
    if (w.left < 2) w.right += 2 - w.left, w.left = 2;
    if (w.right > 77) w.left = std::max(2, w.left - (w.right - 77)), w.right = 77;
}

void Windows::put_window(int handle) {
    WindowRecord& w = window(handle);
    size_window(w);

    int shadow = (w.flags & window_flag::shadow) ? 1 : 0;
    bool framed = w.border != box::none;
    Rect save = framed ? Rect{w.top - 1, w.left - 1, w.bottom + 1 + shadow, w.right + 1 + 2 * shadow}
                       : Rect{w.top, w.left - 1, w.bottom + shadow, w.right + 2 * shadow};
    w.saved = scr_push(save.top, save.left, save.bottom, save.right) != 0;
    if (!w.saved && handle != error_window) prompts_.fatal_message(last_screen_error_);

    screen_.set_text_attr(w.attr);
    screen_.set_second_attr(w.second_attr);
    screen_.set_cursor_shape(w.cursor_shape);
    screen_.set_viewport(w.top, w.left, w.bottom, w.right);
    w.flags |= window_flag::shown;
    last_put_window_ = handle;

    if (shadow) screen_.draw_box(w.top - 2, w.left - 2, w.bottom + 2, w.right + 3, box::shadow, w.attr);
    clear_window(handle);
    if (framed) screen_.draw_box(w.top - 1, w.left - 1, w.bottom + 1, w.right + 1, w.border, w.attr);
    if (w.has_title)
        screen_.put_string_at(w.top - 1, w.left + (w.right - w.left - int(w.title.size())) / 2, w.title, w.attr);

    int room = w.right - w.left;
    for (int i = 0; i < w.line_count(); ++i) {
        if (int(w.line(i).size()) > room) w.lines[i][room] = '\0';
        if (w.top + i <= 24) screen_.put_string_at(w.top + i, w.left + 1, w.line(i), w.attr);
    }
}

void Windows::clear_window(int handle) {
    WindowRecord& w = window(handle);
    uint8_t previous = screen_.set_text_attr(w.attr);
    w.cursor_row = w.top;
    w.cursor_col = w.left;
    if (w.shown()) {
        screen_.clear_rect(w.top, w.left, w.bottom, w.right);
        return;
    }
    w.lines.clear();
    screen_.set_text_attr(previous);
}

void Windows::take_down(int handle) {
    WindowRecord& w = window(handle);
    w.flags &= uint8_t(~window_flag::shown);
    clear_window(handle);
    if (w.saved) scr_pop();
    w.saved = false;
}

void Windows::set_window_anchor(int handle, int row, int col) {
    WindowRecord& w = window(handle);
    w.centre_row = row;
    w.centre_col = col;
}

int Windows::window_anchor_row(int handle) const { return window(handle).centre_row; }

int Windows::window_anchor_col(int handle) const { return window(handle).centre_col; }

void Windows::set_window_cursor(int handle, int row_offset, int col_offset) {
    WindowRecord& w = window(handle);
    w.cursor_row = w.top + row_offset;
    w.cursor_col = w.left + col_offset;
}

}  // namespace kaplore::ui
