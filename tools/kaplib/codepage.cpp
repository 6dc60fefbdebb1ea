#include "codepage.hpp"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "common.hpp"
#include "install/library.hpp"

namespace kaplib {

namespace {

std::mutex iconv_lock;  // a descriptor keeps state between calls

// One character of well-formed UTF-8 at `s`: its code point and length (0 when not UTF-8).
char32_t decode_utf8(std::string_view s, std::size_t& length) {
    auto c = uint8_t(s[0]);
    length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (length > s.size()) return length = 0;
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

std::unique_ptr<Codepage> current;

}  // namespace

Codepage::Codepage(int number) : number_(number) {
    std::string name = "CP" + std::to_string(number);
    iconv_t in = iconv_open("UTF-8", name.c_str());
    iconv_t out = iconv_open(name.c_str(), "UTF-8");
    if (in == iconv_t(-1) || out == iconv_t(-1)) {
        if (in != iconv_t(-1)) iconv_close(in);
        if (out != iconv_t(-1)) iconv_close(out);
        throw Failure(exit_usage, "--codepage " + std::to_string(number) + ": not a code page this system converts");
    }
    to_host_ = in;
    to_dos_ = out;
    locale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    // In a double-byte code page (932, 936, ...) some high bytes lead a pair whose second byte
    // may look like ASCII; such pages are upper-cased character by character.
    for (int b = 0x80; b <= 0xFF && !double_byte_; ++b) double_byte_ = !to_host(std::string(1, char(b)));
}

Codepage::~Codepage() {
    iconv_close(iconv_t(to_host_));
    iconv_close(iconv_t(to_dos_));
    if (locale_) freelocale(locale_t(locale_));
}

std::optional<std::string> Codepage::convert(void* descriptor, std::string_view text) const {
    std::lock_guard lock(iconv_lock);
    auto cd = iconv_t(descriptor);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in(text), out(text.size() * 4 + 8, '\0');
    char* src = in.data();
    char* dst = out.data();
    std::size_t src_left = in.size(), dst_left = out.size();
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == std::size_t(-1)) return std::nullopt;
    if (iconv(cd, nullptr, nullptr, &dst, &dst_left) == std::size_t(-1)) return std::nullopt;
    out.resize(out.size() - dst_left);
    return out;
}

std::optional<std::string> Codepage::to_host(std::string_view dos) const { return convert(to_host_, dos); }

std::optional<std::string> Codepage::to_dos(std::string_view host) const { return convert(to_dos_, host); }

std::string Codepage::upper(std::string_view dos) const {
    std::string out;
    for (std::size_t i = 0; i < dos.size(); ++i) {
        auto c = uint8_t(dos[i]);
        if (c < 0x80 && !double_byte_) {
            out += char(c >= 'a' && c <= 'z' ? c - 32 : c);
            continue;
        }
        // A byte of its own, or (in a double-byte code page) a lead byte and its trail.
        std::size_t take = 1;
        auto host = to_host(dos.substr(i, 1));
        if (!host && i + 1 < dos.size()) {
            take = 2;
            host = to_host(dos.substr(i, 2));
        }
        std::string piece(dos.substr(i, take));
        i += take - 1;
        std::size_t length = 0;
        if (host && locale_) {
            char32_t u = decode_utf8(*host, length);
            if (length == host->size()) {
                char32_t capital = char32_t(towupper_l(wint_t(u), locale_t(locale_)));
                if (capital != u)
                    if (auto back = to_dos(encode_utf8(capital))) piece = *back;
            }
        }
        out += piece;
    }
    return out;
}

void use_codepage(int number) { current = std::make_unique<Codepage>(number); }

const Codepage& codepage() {
    if (!current) current = std::make_unique<Codepage>(437);
    return *current;
}

std::string host_name(std::string_view dos) {
    auto host = codepage().to_host(dos);
    return host ? printable(*host) : printable(dos);
}

namespace {

bool valid_byte(uint8_t c) {
    if (c >= 0x80) return true;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool valid_part(std::string_view part, std::size_t max) {
    if (part.empty() || part.size() > max) return false;
    for (char c : part)
        if (!valid_byte(uint8_t(c))) return false;
    return true;
}

}  // namespace

std::string normal_dos_name(std::string_view dos) {
    std::string name = codepage().upper(dos);
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

std::string dos_pattern(std::string_view host) {
    auto dos = codepage().to_dos(host);
    if (!dos)
        throw Failure(exit_usage, "\"" + printable(host) + "\": not a name of code page " +
                                      std::to_string(codepage().number()));
    return normal_dos_name(*dos);
}

bool matches(const std::string& pattern, std::string_view dos_name) {
    return kaplore::install::match_83_name(pattern, normal_dos_name(dos_name));
}

bool valid_dos_name(std::string_view dos) {
    auto dot = dos.find('.');
    bool shape = dot == std::string_view::npos ? valid_part(dos, 8)
                                               : valid_part(dos.substr(0, dot), 8) && valid_part(dos.substr(dot + 1), 3);
    if (!shape) return false;
    auto host = codepage().to_host(dos);
    if (!host) return false;
    // A character the code page has but that a host name cannot hold as text (a control).
    return printable(*host) == *host;
}

}  // namespace kaplib
