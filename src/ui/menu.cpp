// list_menu: pick one entry of a list, or mark entries YES/NO in check-box mode.
#include <algorithm>
#include <cctype>

#include "dos/text.hpp"
#include "ui/menus.hpp"
#include "ui/prompts.hpp"
#include "ui/screen.hpp"
#include "ui/windows.hpp"

namespace kaplore::ui {

namespace {

constexpr uint8_t normal_attr = 0x0F, current_attr = 0xF0;

enum class Mark { toggle, yes, no };

// Shows one page of the list. first_ is the entry on the top row, current_ the highlighted one,
// and span_ is one less than the number of rows. The key actions may push first_ and current_ out
// of range; loop() calls clamp() before it draws, so the drawing code can index items_ without
// checks of its own.
class ListMenu {
public:
    ListMenu(Menus& menus, Screen& screen, Prompts& keys, std::vector<std::string>& items, Rect box, int last,
             bool checkbox)
        : menus_(menus),
          screen_(screen),
          keys_(keys),
          items_(items),
          box_(box),
          last_(last),
          span_(box.bottom - box.top),
          checkbox_(checkbox) {}

    int run(int initial) {
        current_ = std::clamp(initial, 0, last_);
        // An initial entry beyond the first page lands on the bottom row: with span_ 9 and initial
        // 15, first_ becomes 6.
        if (current_ > first_ + span_) first_ = current_ - span_;
        screen_.draw_box(box_.top - 1, box_.left - 1, box_.bottom + 1, box_.right + 1, box::blocks,
                         screen_.get_text_attr());
        if (checkbox_) {
            // Two toggles leave each selection bit as it was, but on the way every entry gets its
            // YES or NO text, so marks kept from before are shown.
            mark_all(Mark::toggle);
            mark_all(Mark::toggle);
        }
        draw_all();
        bool chosen = loop();
        // The marks come off after Esc as well as Enter, and the selection bits keep their changes
        // in both cases.
        if (checkbox_) strip_marks();
        return chosen ? current_ : -1;
    }

private:
    // Reads keys until Enter (true) or Esc (false).
    bool loop() {
        for (;;) {
            int key = keys_.get_key();
            // An extended key arrives as 0 and then its scan code. The code goes through the same
            // switch as typed characters, which is why act() lists letters: Home is scan code
            // 0x47, the letter G, and Up is 0x48, the letter H. Typing those letters moves the bar
            // too.
            if (key == 0) key = keys_.get_key();
            if (key < 0x80) key = dos::dos_toupper(key);
            if (key == 13) return true;
            if (key == 27) return false;
            int old_first = first_, old_current = current_;
            bool full = act(key);
            clamp();
            // first_ is compared after clamp(), so a move that was cut back to the same page
            // redraws just two lines.
            if (full || first_ != old_first) {
                draw_all();
            } else {  // also when the current line stays: its mark may have changed
                draw_line(old_current);
                draw_line(current_);
            }
        }
    }

    // One key; true when every line must be drawn again.
    bool act(int key) {
        switch (key) {
        case 0x01:
        case '7':
        case 'G': first_ = 0, current_ = 0; return false;
        case 0x06:
        case '1':
        // In a list shorter than the box this makes first_ negative; clamp() brings it back to 0.
        case 'O': first_ = last_ - span_, current_ = last_; return false;
        case 0x12:
        case 0x17:
        case '9':
        // Paging moves by span_, one less than the page, so a full page step keeps one line in
        // view: from first_ 0 with span_ 9, Page Down puts entry 9 on top.
        case 'I': first_ -= span_, current_ -= span_; return false;
        case 0x03:
        case 0x1A:
        case '3':
        case 'Q': first_ += span_, current_ += span_; return false;
        case 0x05:
        case 0x13:
        case '8':
        case 'H': up(); return false;
        case 0x04:
        case 0x18:
        case '2':
        case 'P': down(); return false;
        default: break;
        }
        if (!checkbox_) return false;
        switch (key) {
        case ' ':
        case '*':
            // The bar steps down after each mark, so repeating the key marks a run of entries.
            mark_one(Mark::toggle);
            down();
            return false;
        case '+':
            mark_one(Mark::yes);
            down();
            return false;
        case '-':
            mark_one(Mark::no);
            down();
            return false;
        case 'S': mark_all(Mark::toggle); return true;
        case 'T':
        case 'Y': mark_all(Mark::yes); return true;
        case 'N':
        case 'U': mark_all(Mark::no); return true;
        default: return false;
        }
    }

    // At the top row the page scrolls with the bar; going above entry 0 is left for clamp() to
    // undo.
    void up() {
        if (current_ == first_) --first_;
        --current_;
    }

    void down() {
        if (current_ == first_ + span_) ++first_;
        ++current_;
    }

    void clamp() {
        // first_ is settled before current_, whose limits depend on it. With last_ 20 and span_ 9,
        // a page down from first_ 9, current_ 15 gives 18 and 24, which become 11 and 20.
        first_ = std::max(std::min(first_, last_ - span_), 0);
        current_ = std::min({std::max(current_, first_), first_ + span_, last_});
    }

    void draw_all() {
        for (int i = 0; i <= span_; ++i) {
            int entry = first_ + i;
            if (entry > last_)
                screen_.put_string_at(box_.top + i, box_.left, std::string(std::size_t(line_width()), ' '),
                                      normal_attr);
            else
                draw_line(entry);
        }
    }

    void draw_line(int entry) {
        // Entries off the page are skipped, so loop() may pass the old current line whatever
        // happened to it.
        if (entry < first_ || entry > first_ + span_) return;
        std::string line = "  " + items_[entry];
        line.resize(std::size_t(line_width()), ' ');
        screen_.put_string_at(box_.top + entry - first_, box_.left, line,
                              entry == current_ ? current_attr : normal_attr);
        if (entry == current_) screen_.mark_highlighted_row(box_.top + entry - first_);
    }

    int line_width() const { return std::max(box_.right - box_.left + 1, 0); }
    // Leaves room for two leading blanks, the four-character mark and one blank after it. With
    // left 10 and right 69 the line has 60 cells and the mark starts at offset 53 of the text.
    int mark_offset() const { return std::max(box_.right - box_.left - 6, 0); }

    // Writing a mark also ends the text there.
    void write_mark(int entry) {
        std::string& text = items_[entry];
        text.resize(std::size_t(mark_offset()), ' ');
        text += menus_.sel_test(entry) ? " YES" : " NO ";
    }

    void mark_one(Mark mark) {
        int entry = current_;
        if (mark == Mark::toggle)
            menus_.sel_set(entry, !menus_.sel_test(entry));
        else
            menus_.sel_set(entry, mark == Mark::yes);
        write_mark(entry);
    }

    void mark_all(Mark mark) {
        // Yes and No set all sel_entries bits, even those past last_; a toggle changes just the
        // entries in this list.
        if (mark == Mark::yes || mark == Mark::no)
            for (int i = 0; i < sel_entries; ++i) menus_.sel_set(i, mark == Mark::yes);
        for (int entry = 0; entry <= last_; ++entry) {
            if (mark == Mark::toggle) menus_.sel_set(entry, !menus_.sel_test(entry));
            std::string& text = items_[entry];
            if (int(text.size()) < box_.right - box_.left) text.resize(std::size_t(box_.right - box_.left), ' ');
            write_mark(entry);
        }
    }

    // Back over trailing spaces, the mark and the spaces before it.
    void strip_marks() {
        // "Games   NO " loses its last blank, then "NO", then the blanks before it, and ends as
        // "Games".
        for (int entry = 0; entry <= last_; ++entry) {
            std::string& text = items_[entry];
            std::size_t i = text.size();
            while (i > 0 && text[i - 1] == ' ') --i;
            while (i > 0 && text[i - 1] != ' ') --i;
            while (i > 0 && text[i - 1] == ' ') --i;
            text.resize(i);
        }
    }

    Menus& menus_;
    Screen& screen_;
    Prompts& keys_;
    std::vector<std::string>& items_;
    Rect box_;
    int last_, span_;
    bool checkbox_;
    int first_ = 0, current_ = 0;
};

}  // namespace

int Menus::list_menu(std::vector<std::string>& items, int top, int left, int bottom, int right, int last, int initial,
                     bool checkbox) {
    // Keeps last inside the vector; an empty list gives -1, skips the menu and returns -1.
    last = std::min(last, int(items.size()) - 1);
    // The saved area is one cell larger on each side to cover the frame. A result of 0 means
    // nothing was saved, and fatal_message does not return, so scr_pop below has a matching push.
    if (windows_.scr_push(top - 1, left - 1, bottom + 1, right + 1) == 0)
        keys_.fatal_message(windows_.last_screen_error());
    screen_.hide_cursor();
    int chosen = -1;
    if (last >= 0 && bottom >= top)
        chosen = ListMenu(*this, screen_, keys_, items, Rect{top, left, bottom, right}, last, checkbox).run(initial);
    screen_.mark_highlighted_row(-1);
    windows_.scr_pop();
    return chosen;
}

}  // namespace kaplore::ui
