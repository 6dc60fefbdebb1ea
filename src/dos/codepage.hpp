// DOS names are bytes in a code page (437 unless told otherwise); host names are UTF-8. This
// converts between the two with the C library's iconv and upper-cases DOS text as the code
// page allows (in 437, u-umlaut 81h becomes U-umlaut 9Ah). One is built per machine (or per
// kaplib run) and handed to whatever compares or converts names.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kaplore::dos {

class Codepage {
public:
    // Throws std::invalid_argument when iconv does not know the code page.
    explicit Codepage(int number);
    ~Codepage();
    Codepage(const Codepage&) = delete;
    Codepage& operator=(const Codepage&) = delete;

    int number() const { return number_; }
    // True for pages (932, 936, ...) where a high byte may lead a two-byte character.
    bool double_byte() const { return double_byte_; }
    // The DOS text as UTF-8; nothing when a byte stands for no character.
    std::optional<std::string> to_host(std::string_view dos) const;
    // UTF-8 text as DOS bytes; nothing when a character has no byte in the code page.
    std::optional<std::string> to_dos(std::string_view host) const;
    // Each letter that has a capital in the code page replaced by it.
    std::string upper(std::string_view dos) const;
    // The capital of one byte of a single-byte page (the byte itself when it has none).
    uint8_t upper(uint8_t c) const { return capitals_[c]; }

private:
    std::optional<std::string> convert(void* descriptor, std::string_view text) const;
    std::string upper_char(std::string_view piece) const;

    int number_;
    bool double_byte_ = false;
    void* to_host_;
    void* to_dos_;
    void* locale_;
    std::array<uint8_t, 256> capitals_{};
};

}  // namespace kaplore::dos
