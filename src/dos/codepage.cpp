/*
 * Converts text between a DOS code page and UTF-8 through two iconv descriptors, and upper-cases
 * DOS text by way of Unicode. The constructor opens the descriptors, finds out whether the page is
 * double-byte and then fills a table of capitals, in that order, since each step uses the one
 * before. Later calls take capitals from the table, except for high bytes in double-byte pages,
 * which are converted one character at a time.
 */
#include "dos/codepage.hpp"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <mutex>
#include <stdexcept>

namespace kaplore::dos {

namespace {

std::mutex iconv_lock;  // a descriptor keeps state between calls

// One character of well-formed UTF-8 at `s`: its code point and length (0 when not UTF-8).
char32_t decode_utf8(std::string_view s, std::size_t& length) {
    // `s` must not be empty. For C3 9C the length is 2, the lead byte gives 3, and 3 << 6 | 1Ch is
    // DCh.
    auto c = uint8_t(s[0]);
    length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (length > s.size()) {
        length = 0;
        return 0;
    }
    char32_t value = length == 1 ? c : c & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) value = value << 6 | (uint8_t(s[i]) & 0x3F);
    return value;
}

std::string encode_utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | c >> 6);
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | c >> 12);
        s += char(0x80 | (c >> 6 & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | c >> 18);
        s += char(0x80 | (c >> 12 & 0x3F));
        s += char(0x80 | (c >> 6 & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

constexpr uint8_t ascii_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

}  // namespace

Codepage::Codepage(int number) : number_(number) {
    std::string name = "CP" + std::to_string(number);
    iconv_t in = iconv_open("UTF-8", name.c_str());
    iconv_t out = iconv_open(name.c_str(), "UTF-8");
    if (in == iconv_t(-1) || out == iconv_t(-1)) {
        // The destructor does not run when a constructor throws, so whichever descriptor did open
        // is closed here.
        if (in != iconv_t(-1)) iconv_close(in);
        if (out != iconv_t(-1)) iconv_close(out);
        throw std::invalid_argument("not a code page this system converts");
    }
    to_host_ = in;
    to_dos_ = out;
    locale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    // In a double-byte code page some high bytes lead a pair whose second byte may look like
    // ASCII; such pages are upper-cased character by character.
    for (int b = 0x80; b <= 0xFF && !double_byte_; ++b) double_byte_ = !to_host(std::string(1, char(b)));
    for (int b = 0; b < 256; ++b) {
        auto c = uint8_t(b);
        if (c < 0x80 || double_byte_) {
            capitals_[b] = ascii_upper(c);
            continue;
        }
        auto capital = upper_char(std::string(1, char(c)));
        // A capital that is not a single byte does not fit the table, so the byte stands for
        // itself.
        capitals_[b] = capital.size() == 1 ? uint8_t(capital[0]) : c;
    }
}

Codepage::~Codepage() {
    iconv_close(iconv_t(to_host_));
    iconv_close(iconv_t(to_dos_));
    if (locale_) freelocale(locale_t(locale_));
}

std::optional<std::string> Codepage::convert(void* descriptor, std::string_view text) const {
    std::lock_guard lock(iconv_lock);
    auto cd = iconv_t(descriptor);
    // This call resets the descriptor, so that a conversion that failed earlier cannot affect this
    // one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Four bytes is the longest UTF-8 character, so one input byte gets 12 bytes of room.
    std::string in(text), out(text.size() * 4 + 8, '\0');
    char* src = in.data();
    char* dst = out.data();
    std::size_t src_left = in.size(), dst_left = out.size();
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == std::size_t(-1)) return std::nullopt;
    // The call without input writes out anything still held back, such as a closing shift
    // sequence.
    if (iconv(cd, nullptr, nullptr, &dst, &dst_left) == std::size_t(-1)) return std::nullopt;
    out.resize(out.size() - dst_left);
    return out;
}

std::optional<std::string> Codepage::to_host(std::string_view dos) const { return convert(to_host_, dos); }

std::optional<std::string> Codepage::to_dos(std::string_view host) const { return convert(to_dos_, host); }

// The capital of one character (one byte, or a lead and trail byte), or the piece itself.
std::string Codepage::upper_char(std::string_view piece) const {
    auto host = to_host(piece);
    if (!host || !locale_ || host->empty()) return std::string(piece);
    std::size_t length = 0;
    char32_t u = decode_utf8(*host, length);
    // Text that is not exactly one character is returned as it came.
    if (length != host->size()) return std::string(piece);
    auto capital = char32_t(towupper_l(wint_t(u), locale_t(locale_)));
    if (capital == u) return std::string(piece);
    // In 437, 98h is a y-umlaut whose capital the page lacks, so the conversion fails and 98h
    // stays.
    auto back = to_dos(encode_utf8(capital));
    return back ? *back : std::string(piece);
}

std::string Codepage::upper(std::string_view dos) const {
    std::string out;
    out.reserve(dos.size());
    for (std::size_t i = 0; i < dos.size(); ++i) {
        auto c = uint8_t(dos[i]);
        if (c < 0x80 || !double_byte_) {
            out += char(capitals_[c]);
            continue;
        }
        // A byte of its own, or a lead byte and its trail.
        std::size_t take = !to_host(dos.substr(i, 1)) && i + 1 < dos.size() ? 2 : 1;
        // A lead byte at the end of the text has no trail; it is passed alone and comes back
        // unchanged.
        out += upper_char(dos.substr(i, take));
        // The loop adds one itself, so a pair moves on by two and its trail is not taken for
        // ASCII.
        i += take - 1;
    }
    return out;
}

}  // namespace kaplore::dos
