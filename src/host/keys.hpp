// PC keyboard codes: which (ASCII, scan code) pair each key gives on a US keyboard, and the
// names the headless key scripts use for keys. Shared by both front ends.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "dos/keyboard.hpp"

namespace kaplore::host {

// The key that types `ch` (ASCII 0x20-0x7E with its scan code; other code page 437 codes as
// typed with Alt and the keypad, scan code 0).
dos::Key key_for_char(uint8_t ch);

// The key a name stands for (case-insensitive): ENTER, ESC, F1, CTRL-X, ALT-I, CTRL-LEFT, ...
// CTRL-F4 gives its key; the front ends treat it as their medium swap before asking here.
std::optional<dos::Key> key_for_name(std::string_view name);

// Scan code of the letter or digit key `ch` ('A'-'Z', 'a'-'z', '0'-'9'), 0 otherwise.
uint8_t scan_for_char(uint8_t ch);

// Ctrl, Alt and Shift with a function key 1-12, as BIOS reports them.
dos::Key function_key(int number, bool shift, bool ctrl, bool alt);
// A terminal's function key n (1-60) in xterm numbering: F13-F24 are Shift, F25-F36 Ctrl,
// F37-F48 Ctrl-Shift (taken as Ctrl), F49-F60 Alt with F1-F12.
dos::Key xterm_function_key(int n);
dos::Key ctrl_key(uint8_t letter);  // CTRL-A .. CTRL-Z
dos::Key alt_key(uint8_t ch);       // ALT-A .. ALT-Z, ALT-0 .. ALT-9

}  // namespace kaplore::host
