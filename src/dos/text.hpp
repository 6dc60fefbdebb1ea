// Upper-casing and comparing DOS text (names, labels, keys), the one place that decides which
// bytes have an upper-case form. Without a code page: the letters a to z, bytes above 7Fh stay
// as they are. With the machine's code page: its letters too (in 437, 81h becomes 9Ah); text
// that is all ASCII takes the plain path.
#pragma once
#include <string>
#include <string_view>

#include "dos/codepage.hpp"

namespace kaplore::dos {

constexpr int dos_toupper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
constexpr char dos_toupper(char c) { return char(dos_toupper(int((unsigned char)c))); }

inline std::string dos_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = dos_toupper(c);
    return out;
}

inline void dos_upper_in_place(char* text) {
    for (; text && *text; ++text) *text = dos_toupper(*text);
}

inline void dos_upper_in_place(std::string& text) {
    for (char& c : text) c = dos_toupper(c);
}

// Equal when upper-cased alike.
inline bool dos_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (dos_toupper(a[i]) != dos_toupper(b[i])) return false;
    return true;
}

inline bool all_ascii(std::string_view text) {
    for (char c : text)
        if ((unsigned char)c >= 0x80) return false;
    return true;
}

inline std::string dos_upper(std::string_view text, const Codepage* codepage) {
    if (!codepage || all_ascii(text)) return dos_upper(text);
    return codepage->upper(text);
}

inline bool dos_iequals(std::string_view a, std::string_view b, const Codepage* codepage) {
    if (!codepage || (all_ascii(a) && all_ascii(b))) return dos_iequals(a, b);
    return codepage->upper(a) == codepage->upper(b);
}

}  // namespace kaplore::dos
