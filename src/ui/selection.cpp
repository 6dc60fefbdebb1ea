// The selection bits: one check mark per list entry, shared by the menu and its callers.
#include <algorithm>

#include "run/run.hpp"
#include "ui/menus.hpp"

namespace kaplore::ui {

int Menus::sel_test(int index) {
    if (index < 0 || index >= sel_entries) return 0;
    return sel_bits()[index / 8] & (0x80 >> (index % 8));
}

int Menus::sel_set(int index, int on) {
    if (index < 0 || index >= sel_entries) return 0;
    uint8_t bit = uint8_t(0x80 >> (index % 8));
    if (on)
        sel_bits()[index / 8] |= bit;
    else
        sel_bits()[index / 8] &= uint8_t(~bit);
    return sel_test(index);
}

void Menus::sel_clear_all() { std::fill_n(sel_bits(), sel_entries / 8, uint8_t(0)); }

uint8_t* Menus::sel_bits() {
    if (!sel_bits_) sel_bits_ = mem::Block<uint8_t>(*run_.mem, sel_entries / 8, "list");
    return sel_bits_.get();
}

}  // namespace kaplore::ui
