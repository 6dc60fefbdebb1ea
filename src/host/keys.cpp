/*
 * Gives the pair of ASCII code and scan code that a program reads for a character, a key name or
 * an xterm function key number. Printable characters take their scan code from a table built at
 * compile time, which the Ctrl and Alt letters share; function keys are computed from a base per
 * modifier. key_for_name tries the fixed names, then function keys, then CTRL- or ALT- with one
 * character. Keys that yield no character have ASCII code 0, so the scan code alone tells them
 * apart.
 */
#include "host/keys.hpp"

#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace kaplore::host {

namespace {

// US layout: the scan code of the key that produces each printable ASCII character.
constexpr std::array<uint8_t, 95> printable_scans = [] {
    std::array<uint8_t, 95> t{};
    // Each string lists neighbouring keys in scan code order, so the code is `first` plus the
    // position: 'e' is 0x10 + 2 = 0x12. The shifted string repeats the same codes.
    auto set = [&](const char* chars, uint8_t first) {
        for (int i = 0; chars[i]; ++i) t[uint8_t(chars[i]) - 0x20] = uint8_t(first + i);
    };
    set("1234567890-=", 0x02);
    set("!@#$%^&*()_+", 0x02);
    set("qwertyuiop[]", 0x10);
    set("QWERTYUIOP{}", 0x10);
    set("asdfghjkl;'`", 0x1E);
    set("ASDFGHJKL:\"~", 0x1E);
    set("\\zxcvbnm,./", 0x2B);
    set("|ZXCVBNM<>?", 0x2B);
    t[0] = 0x39;  // space
    return t;
}();

std::string upper(std::string_view text) {
    std::string out(text);
    // The cast is needed because std::toupper is undefined for negative char values.
    for (char& c : out) c = char(std::toupper(uint8_t(c)));
    return out;
}

struct NamedKey {
    std::string_view name;
    dos::Key key;
};

// Names must be in upper case here, since key_for_name compares them with upper-cased input.
constexpr NamedKey named_keys[] = {
    {"ENTER", {0x0D, dos::scan::enter}},
    {"RETURN", {0x0D, dos::scan::enter}},
    {"ESC", {0x1B, dos::scan::esc}},
    {"ESCAPE", {0x1B, dos::scan::esc}},
    {"TAB", {0x09, dos::scan::tab}},
    {"SHIFT-TAB", {0, dos::scan::tab}},
    {"BKSP", {0x08, dos::scan::backspace}},
    {"BACKSPACE", {0x08, dos::scan::backspace}},
    {"SPACE", {0x20, dos::scan::space}},
    {"UP", {0, dos::scan::up}},
    {"DOWN", {0, dos::scan::down}},
    {"LEFT", {0, dos::scan::left}},
    {"RIGHT", {0, dos::scan::right}},
    {"HOME", {0, dos::scan::home}},
    {"END", {0, dos::scan::end}},
    {"PGUP", {0, dos::scan::pgup}},
    {"PGDN", {0, dos::scan::pgdn}},
    {"INS", {0, dos::scan::ins}},
    {"DEL", {0, dos::scan::del}},
    {"CTRL-LEFT", {0, dos::scan::ctrl_left}},
    {"CTRL-RIGHT", {0, dos::scan::ctrl_right}},
    {"CTRL-HOME", {0, dos::scan::ctrl_home}},
    {"CTRL-END", {0, dos::scan::ctrl_end}},
    {"CTRL-PGUP", {0, dos::scan::ctrl_pgup}},
    {"CTRL-PGDN", {0, dos::scan::ctrl_pgdn}},
    {"CTRL-ENTER", {0x0A, dos::scan::enter}},
    {"CTRL-BKSP", {0x7F, dos::scan::backspace}},
};

// "F7", "SHIFT-F7", "CTRL-F7", "ALT-F7".
std::optional<dos::Key> function_key_named(const std::string& name) {
    std::string rest = name;
    bool shift = false, ctrl = false, alt = false;
    // At most one prefix is removed, so "CTRL-SHIFT-F1" leaves "SHIFT-F1" and is refused below.
    for (auto [prefix, flag] : {std::pair{"SHIFT-", &shift}, std::pair{"CTRL-", &ctrl}, std::pair{"ALT-", &alt}})
        if (rest.rfind(prefix, 0) == 0) {
            *flag = true;
            rest.erase(0, std::string_view(prefix).size());
            break;
        }
    if (rest.size() < 2 || rest.size() > 3 || rest[0] != 'F') return std::nullopt;
    int number = 0;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        if (!std::isdigit(uint8_t(rest[i]))) return std::nullopt;
        number = number * 10 + (rest[i] - '0');
    }
    // The second test refuses leading zeros such as "F01"; F10 passes.
    if (number < 1 || number > 12 || rest[1] == '0') return std::nullopt;
    return function_key(number, shift, ctrl, alt);
}

}  // namespace

uint8_t scan_for_char(uint8_t ch) {
    if (!std::isalnum(ch)) return 0;
    return printable_scans[ch - 0x20];
}

dos::Key key_for_char(uint8_t ch) {
    if (ch >= 0x20 && ch < 0x7F) return {ch, printable_scans[ch - 0x20]};
    switch (ch) {
    case 0x0D: return {0x0D, dos::scan::enter};
    case 0x1B: return {0x1B, dos::scan::esc};
    case 0x09: return {0x09, dos::scan::tab};
    case 0x08: return {0x08, dos::scan::backspace};
    default: return {ch, 0};
    }
}

// `number` must be 1 to 12. Alt wins over Ctrl, and Ctrl over Shift. F11 and F12 have bases of
// their own: Shift-F3 is 0x54 + 2 = 0x56, Alt-F12 is 0x8B + 1 = 0x8C.
dos::Key function_key(int number, bool shift, bool ctrl, bool alt) {
    if (number >= 11) {
        uint8_t base = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : dos::scan::f11;
        return {0, uint8_t(base + number - 11)};
    }
    uint8_t base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : dos::scan::f1;
    return {0, uint8_t(base + number - 1)};
}

dos::Key xterm_function_key(int n) {
    // Numbers start at 1 and come in groups of twelve: 27 gives number 3 in group 2, Ctrl-F3.
    // Group 3 counts as Ctrl too.
    int number = (n - 1) % 12 + 1, group = (n - 1) / 12;
    return function_key(number, group == 1, group == 2 || group == 3, group == 4);
}

// Takes letters only: C gives ASCII 3 with the scan code of the C key, 0x2E.
dos::Key ctrl_key(uint8_t letter) {
    letter = uint8_t(std::toupper(letter));
    return {uint8_t(letter - 'A' + 1), printable_scans[letter - 0x20]};
}

dos::Key alt_key(uint8_t ch) {
    ch = uint8_t(std::toupper(ch));
    // Alt digits have codes outside the table: 1 to 9 give 0x78 to 0x80, and 0 follows with 0x81.
    if (std::isdigit(ch)) return {0, uint8_t(ch == '0' ? 0x81 : 0x78 + ch - '1')};
    return {0, printable_scans[ch - 0x20]};
}

std::optional<dos::Key> key_for_name(std::string_view name) {
    std::string key = upper(name);
    for (const auto& named : named_keys)
        if (named.name == key) return named.key;
    if (auto fkey = function_key_named(key)) return fkey;
    // The exact length keeps "CTRL-F" a letter key, while "CTRL-F7" was already matched above.
    if (key.size() == 6 && key.rfind("CTRL-", 0) == 0 && std::isalpha(uint8_t(key[5])))
        return ctrl_key(uint8_t(key[5]));
    if (key.size() == 5 && key.rfind("ALT-", 0) == 0 && std::isalnum(uint8_t(key[4]))) return alt_key(uint8_t(key[4]));
    return std::nullopt;
}

}  // namespace kaplore::host
