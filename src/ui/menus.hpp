// List menus and the selection bits: pick one entry of a list, or mark entries YES/NO in
// check-box mode, one bit per entry kept for the menu's callers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mem/allocator.hpp"

namespace kaplore::run {
class Run;
}

namespace kaplore::ui {

class Screen;
class Windows;
class Prompts;

constexpr int sel_entries = 4000;

class Menus {
public:
    Menus(run::Run& run, Screen& screen, Windows& windows, Prompts& keys)
        : run_(run), screen_(screen), windows_(windows), keys_(keys) {}
    Menus(const Menus&) = delete;
    Menus& operator=(const Menus&) = delete;

    // Picks one entry (or, in check-box mode, marks entries YES/NO through the selection bits)
    // in a style-4 box framing rows top..bottom, columns left..right. Returns the chosen index,
    // or -1 for Esc or an empty list (last < 0). Entry texts are given back without marks.
    int list_menu(std::vector<std::string>& items, int top, int left, int bottom, int right, int last, int initial,
                  bool checkbox);
    int sel_test(int index);         // non-zero when set
    int sel_set(int index, int on);  // the bit after the change
    void sel_clear_all();

private:
    uint8_t* sel_bits();

    run::Run& run_;
    Screen& screen_;
    Windows& windows_;
    Prompts& keys_;
    mem::Block<uint8_t> sel_bits_;  // "list"
};

}  // namespace kaplore::ui
