/*
 * Copies text through one UTF-8 sequence at a time, writing control characters and malformed bytes
 * as hex escapes. Its output holds neither, so applying printable() twice changes nothing further.
 */
#include "printable.hpp"

#include <cstdint>
#include <cstdio>

namespace kaplib {

namespace {

// Length of the well-formed UTF-8 sequence at `s` (shortest form, no surrogates), or 0.
std::size_t utf8_length(std::string_view s) {
    auto b = [&](std::size_t i) { return uint8_t(s[i]); };
    // The bounds check makes a sequence cut off by the end of the text count as malformed.
    auto tail = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    uint8_t c = b(0);
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!tail(1) || !tail(2)) return 0;
        if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
        if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!tail(1) || !tail(2) || !tail(3)) return 0;
        if (c == 0xF0 && b(1) < 0x90) return 0;
        if (c == 0xF4 && b(1) >= 0x90) return 0;
        return 4;
    }
    return 0;
}

void escape(std::string& out, uint8_t byte) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    out += hex;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = utf8_length(text.substr(i));
        uint8_t c = uint8_t(text[i]);
        // C2 9B, the C1 character U+009B, is valid UTF-8 but becomes \xC2\x9B. A lone FF has
        // length 0, so one byte is escaped and scanning resumes at the next.
        bool control = n == 1 ? (c < 0x20 || c == 0x7F) : n == 2 && c == 0xC2 && uint8_t(text[i + 1]) < 0xA0;
        if (n == 0 || control) {
            for (std::size_t k = 0; k < (n ? n : 1); ++k) escape(out, uint8_t(text[i + k]));
            i += n ? n : 1;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace kaplib
