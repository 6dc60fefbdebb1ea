// DOS names are bytes in a code page (437 unless told otherwise); host names are UTF-8. This
// converts between the two with the C library's iconv and upper-cases DOS names as the code
// page allows (in 437, u-umlaut 81h becomes U-umlaut 9Ah).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kaplib {

class Codepage {
public:
    explicit Codepage(int number);  // a usage failure when iconv does not know the code page
    ~Codepage();
    Codepage(const Codepage&) = delete;
    Codepage& operator=(const Codepage&) = delete;

    int number() const { return number_; }
    // The DOS name as UTF-8; nothing when a byte stands for no character.
    std::optional<std::string> to_host(std::string_view dos) const;
    // A UTF-8 name as DOS bytes; nothing when a character has no byte in the code page.
    std::optional<std::string> to_dos(std::string_view host) const;
    // Each letter that has a capital in the code page replaced by it.
    std::string upper(std::string_view dos) const;

private:
    std::optional<std::string> convert(void* descriptor, std::string_view text) const;

    int number_;
    bool double_byte_ = false;
    void* to_host_;
    void* to_dos_;
    void* locale_;
};

// The code page of this run (--codepage); set once, before any name is read.
void use_codepage(int number);
const Codepage& codepage();

// A DOS name the way it is shown and written on the host: UTF-8 when it converts, control
// bytes and bytes that do not convert escaped (\xNN).
std::string host_name(std::string_view dos);

// A name as a member may hold it: an 8.3 name of letters, digits, the punctuation DOS allows in
// names and bytes 80h-FFh that are characters of the code page.
bool valid_dos_name(std::string_view dos);

// A DOS name upper-cased in the code page, a trailing '.' removed.
std::string normal_dos_name(std::string_view dos);

// A name pattern given on the host (UTF-8) as DOS bytes, upper-cased; a usage failure when the
// code page cannot hold it.
std::string dos_pattern(std::string_view host);

// match_83 of a pattern from dos_pattern against a member's name, in the code page's case.
bool matches(const std::string& pattern, std::string_view dos_name);

}  // namespace kaplib
