// The line editor: one line of text in a fixed field, alone or in the input window.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/charclass.hpp"

namespace kaplore::ui {

class Screen;
class Windows;
class Prompts;

class Editor {
public:
    Editor(Screen& screen, Windows& windows, Prompts& keys) : screen_(screen), windows_(windows), keys_(keys) {}
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // Edits `buffer` in a field of `width` cells one column right of `col`. Returns 13 (Enter),
    // 27 (Esc on an empty field), or the scan codes 0x48 (Up) and 0x50 (Down).
    int edit_line(int row, int col, int max_length, char fill, std::string& buffer, int cls, uint8_t attr, int width);
    // edit_line in input_window with the prompt as its title, placed by the window's anchor.
    int input_window_prompt(std::string_view prompt, std::string& buffer, int max_length, int cls);
    // Ins switches it; it holds from one field to the next.
    bool insert_mode() const { return insert_mode_; }
    void set_insert_mode(bool on) { insert_mode_ = on; }

private:
    Screen& screen_;
    Windows& windows_;
    Prompts& keys_;
    bool insert_mode_ = true;
};

}  // namespace kaplore::ui
