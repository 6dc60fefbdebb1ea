// Upper-casing and comparing DOS text (names, labels, keys), the one place that decides which
// bytes have an upper-case form: the letters a to z. Bytes above 7Fh stay as they are.
#pragma once
#include <string>
#include <string_view>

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

}  // namespace kaplore::dos
