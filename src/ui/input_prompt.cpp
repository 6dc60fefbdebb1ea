// input_window_prompt: the line editor in input_window, with the question as its title.
#include <algorithm>

#include "ui/editor.hpp"
#include "ui/windows.hpp"

namespace kaplore::ui {

int Editor::input_window_prompt(std::string_view prompt, std::string& buffer, int max_length, int cls) {
    std::string title(prompt);
    int width = 40;
    // A title of 41 to 72 characters widens the window to its own length, a longer one is cut to
    // 72, and a shorter one keeps the width of 40.
    if (int(title.size()) > 40) {
        if (title.size() > 72) title.resize(72);
        width = int(title.size());
    }
    if (int(buffer.size()) > width) width = std::min(int(buffer.size()), 72);

    WindowRecord& w = windows_.window(input_window);
    int row = std::clamp(w.centre_row, 3, 21) + 1;
    int left = std::max(w.centre_col - 30, 3);
    int right = left + width;
    // Past column 75 the window slides left by the overrun, but not beyond column 3. With
    // centre_col 60 and width 50, left 30 and right 80 become 25 and 75.
    if (right > 75) {
        left = left - (right - 75) >= 3 ? left - (right - 75) : 3;
        right = 75;
    }
    w.top = w.bottom = row;
    w.left = left;
    w.right = right;
    w.title = title;
    w.has_title = true;
    w.flags &= uint8_t(~window_flag::auto_size);
    w.flags |= window_flag::shown;
    windows_.put_window(input_window);

    int key = edit_line(row, left + 1, max_length, ' ', buffer, cls, w.attr, right - left - 3);
    windows_.take_down(input_window);
    return key;
}

}  // namespace kaplore::ui
