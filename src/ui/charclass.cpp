/*
 * Decides whether a typed character fits an editor field, using fixed ASCII ranges that do not
 * depend on the locale; accepts_char picks the test by class and builds on the smaller predicates.
 */
#include "ui/charclass.hpp"

#include <cstring>

namespace kaplore::ui {

bool is_ascii_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_ascii_digit(uint8_t c) { return c >= '0' && c <= '9'; }

bool is_ascii_alnum(uint8_t c) { return is_ascii_letter(c) || is_ascii_digit(c); }

bool is_filename_char(uint8_t c) {
    static constexpr char punctuation[] = ":$&#@!%'`()-{}_/\\.";
    // strchr also matches the terminating NUL, so without the check for 0 a zero byte would count
    // as punctuation.
    return is_ascii_alnum(c) || (c != 0 && std::strchr(punctuation, c) != nullptr);
}

bool accepts_char(int cls, uint8_t c) {
    if (c == 8 || c == 13 || c == 27) return true;
    switch (cls) {
    case char_class::any: return (c >= 0x20 && c <= 0x7E) || c >= 0x80;
    case char_class::digits: return is_ascii_digit(c);
    case char_class::filename: return is_filename_char(c);
    case char_class::alphanumeric: return is_ascii_alnum(c);
    case char_class::letters: return is_ascii_letter(c);
    case char_class::hex: return is_ascii_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    case char_class::path_part: return c != ':' && is_filename_char(c);
    default: return false;
    }
}

}  // namespace kaplore::ui
