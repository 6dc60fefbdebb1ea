// edit_line: one line of text in a fixed field, scrolling sideways when longer than the field.
#include <algorithm>

#include "ui/editor.hpp"
#include "ui/prompts.hpp"
#include "ui/screen.hpp"

namespace kaplore::ui {

namespace {

namespace key {
// Runs the key loop for one input field and edits the caller's string in place. Each pass repaints
// the field, places the cursor and reads a key, which either ends the edit, restarts it empty, or
// goes to typed as a character or to extended as a scan code. Those two change the text, length_
// and cursor_, and the next redraw derives the scroll offset from them.
constexpr int backspace = 8, enter = 13, esc = 27;
// Scan codes, read after a zero from get_key. They overlap with characters, 0x48 being also 'H',
// so they must be compared only after that zero.
constexpr int up = 0x48, down = 0x50, left = 0x4B, right = 0x4D, home = 0x47, ctrl_home = 0x77;
constexpr int end = 0x4F, ctrl_end = 0x75, ins = 0x52, del = 0x53, ctrl_left = 0x73, ctrl_right = 0x74;
}  // namespace key

// Drawn in marker_attr_, which keeps the field's background and uses the same colour brightened as
// foreground: 0x1F gives 0x19.
constexpr uint8_t left_marker = 0x11, right_marker = 0x10;

// cursor_ and length_ count within text_, not on the screen: character i is drawn at field_ + i -
// offset_. A marker cell on either side makes the whole field width_ + 2 columns wide.
class LineEditor {
public:
    LineEditor(Editor& editor, Screen& screen, Prompts& keys, int row, int col, int max_length, char fill,
               std::string& buffer, int cls, uint8_t attr, int width)
        : editor_(editor),
          screen_(screen),
          keys_(keys),
          row_(row),
          field_(col + 1),
          width_(std::max(width, 1)),
          max_(std::max(max_length, 0)),
          fill_(uint8_t(fill)),
          text_(buffer),
          cls_(cls),
          attr_(attr),
          marker_attr_(uint8_t((attr & 0xF0) | ((attr >> 4 | 0x08) & 0x0F))) {}

    int run() {
        uint16_t shape = screen_.get_cursor_shape();
        int result = edit();
        screen_.set_cursor_shape(shape);
        return result;
    }

private:
    int edit() {
        start();
        for (;;) {
            redraw();
            // Has to follow redraw, because put_char_at moves the cursor with each cell it writes.
            screen_.set_cursor(row_, field_ + cursor_ - offset_);
            int k = keys_.get_key();
            if (k == 0) {
                int scan = keys_.get_key();
                if (scan == key::up || scan == key::down) return scan;
                extended(scan);
                continue;
            }
            if (k == key::enter) {
                terminate();
                return key::enter;
            }
            if (k == key::esc) {
                // The first Esc empties the text; another one, on the empty line, leaves the
                // field.
                if (length_ == 0) return key::esc;
                text_.clear();
                start();
                continue;
            }
            typed(uint8_t(k));
        }
    }

    void start() {
        length_ = int(text_.size());
        // Text that fits starts with the cursor at its end, longer text at its beginning: with
        // width 20, 12 characters give 12 and 30 give 0.
        cursor_ = length_ > width_ ? 0 : length_;
        length_ = std::min(length_, max_);
        offset_ = 0;
        screen_.hide_cursor();
        for (int i = length_; i < width_; ++i) screen_.put_char_at(row_, field_ + i, fill_, attr_);
        shape_for_mode();
    }

    void shape_for_mode() {
        if (editor_.insert_mode())
            screen_.block_cursor();
        else
            screen_.line_cursor();
    }

    void redraw() {
        // Scrolling right lets the cursor stand one cell past the field: with width 10, cursor 13
        // gives offset 3 and screen cell 10.
        if (cursor_ > offset_ + width_ - 1)
            offset_ = cursor_ - width_;
        else if (cursor_ < offset_)
            offset_ = cursor_;
        if (offset_ > 0)
            screen_.put_char_at(row_, field_ - 1, left_marker, marker_attr_);
        else
            screen_.put_char_at(row_, field_ - 1, ' ', attr_);
        if (length_ > offset_ + width_)
            screen_.put_char_at(row_, field_ + width_, right_marker, marker_attr_);
        else
            screen_.put_char_at(row_, field_ + width_, ' ', attr_);
        for (int i = offset_; i < std::min(offset_ + width_, length_); ++i)
            screen_.put_char_at(row_, field_ + i - offset_, uint8_t(text_[i]), attr_);
    }

    void terminate() { text_.resize(std::size_t(length_)); }

    // The cell freed at the end of the text shows the fill character again.
    void blank_freed_cell() {
        // If the text still reaches past the field, this blanks the last cell and redraw paints it
        // again. The cell is negative when Backspace at the end of the text moves left of the
        // offset.
        int cell = std::min(length_ - offset_, width_ - 1);
        if (cell >= 0) screen_.put_char_at(row_, field_ + cell, fill_, attr_);
    }

    void typed(uint8_t ch) {
        // A full line refuses characters in overwrite mode too, but still takes Backspace.
        bool refused = !accepts_char(cls_, ch) || (length_ >= max_ && ch != key::backspace) ||
                       (ch == key::backspace && cursor_ == 0);
        if (refused) {
            screen_.beep();
            return;
        }
        if (ch == key::backspace) {
            --cursor_;
            --length_;
            text_.erase(std::size_t(cursor_), 1);
            terminate();
            blank_freed_cell();
            return;
        }
        if (editor_.insert_mode()) {
            text_.insert(std::size_t(cursor_), 1, char(ch));
            ++length_;
        } else {
            if (cursor_ < int(text_.size()))
                text_[cursor_] = char(ch);
            else
                text_.push_back(char(ch));
            // Overtyping inside the text keeps the length; a character put at the end adds one.
            if (cursor_ == length_) ++length_;
        }
        terminate();
        ++cursor_;
    }

    void extended(int scan) {
        switch (scan) {
        case key::left:
            if (cursor_ == 0)
                screen_.beep();
            else
                --cursor_;
            break;
        case key::right:
            if (cursor_ == length_)
                screen_.beep();
            else
                ++cursor_;
            break;
        case key::home:
        case key::ctrl_home: cursor_ = 0; break;
        case key::end:
        case key::ctrl_end: cursor_ = length_; break;
        case key::ins:
            // The mode is kept in Editor, so it carries over to the next edit_line call.
            editor_.set_insert_mode(!editor_.insert_mode());
            shape_for_mode();
            break;
        case key::del:
            if (cursor_ == length_) {
                screen_.beep();
                break;
            }
            text_.erase(std::size_t(cursor_), 1);
            --length_;
            terminate();
            blank_freed_cell();
            break;
        // Passes separators to the left, then the word before them: in "one two" the cursor goes
        // from 7 to 4, then to 0.
        case key::ctrl_left:
            if (cursor_ == 0) {
                screen_.beep();
                break;
            }
            while (cursor_ > 0 && !is_ascii_alnum(uint8_t(text_[cursor_ - 1]))) --cursor_;
            while (cursor_ > 0 && is_ascii_alnum(uint8_t(text_[cursor_ - 1]))) --cursor_;
            break;
        case key::ctrl_right:
            if (cursor_ == length_) {
                screen_.beep();
                break;
            }
            // Passes the current character, the rest of its word and the separators after it: in
            // "one two" the cursor goes from 0 to 1, 3 and then 4.
            ++cursor_;
            while (cursor_ < length_ && is_ascii_alnum(uint8_t(text_[cursor_]))) ++cursor_;
            while (cursor_ < length_ && !is_ascii_alnum(uint8_t(text_[cursor_]))) ++cursor_;
            break;
        default: break;
        }
    }

    Editor& editor_;
    Screen& screen_;
    Prompts& keys_;
    int row_, field_, width_, max_;
    uint8_t fill_;
    std::string& text_;
    int cls_;
    uint8_t attr_, marker_attr_;
    int length_ = 0, cursor_ = 0, offset_ = 0;
};

}  // namespace

int Editor::edit_line(int row, int col, int max_length, char fill, std::string& buffer, int cls, uint8_t attr,
                      int width) {
    // Cuts at an embedded NUL so that size() is the length to edit. The result is 13 for Enter, 27
    // for Esc, or the scan code of Up or Down.
    if (auto nul = buffer.find('\0'); nul != std::string::npos) buffer.resize(nul);
    return LineEditor(*this, screen_, keys_, row, col, max_length, fill, buffer, cls, attr, width).run();
}

}  // namespace kaplore::ui
