/*
 * Checks, converts and matches DOS file names in one code page chosen at construction. Patterns
 * and member names pass through the same normal form, upper case without a trailing dot, so that
 * they can be compared. What cannot be converted is a usage failure in a pattern but is shown
 * escaped in a member's name.
 */
#include "codepage.hpp"

#include <cstring>
#include <stdexcept>

#include "common.hpp"
#include "format/library.hpp"

namespace kaplib {

namespace {

Codepage open_codepage(int number) {
    try {
        return Codepage(number);
    } catch (const std::invalid_argument&) {
        throw Failure(exit_usage, "--codepage " + std::to_string(number) + ": not a code page this system converts");
    }
}

}  // namespace

DosNames::DosNames(int codepage) : codepage_(open_codepage(codepage)) {}

std::string DosNames::host_name(std::string_view dos) const {
    auto host = codepage_.to_host(dos);
    return host ? printable(*host) : printable(dos);
}

namespace {

bool valid_byte(uint8_t c) {
    if (c >= 0x80) return true;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    // The test for zero is needed because strchr also finds the string's terminating zero.
    return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool valid_part(std::string_view part, std::size_t max) {
    if (part.empty() || part.size() > max) return false;
    for (char c : part)
        if (!valid_byte(uint8_t(c))) return false;
    return true;
}

}  // namespace

std::string DosNames::normal_dos_name(std::string_view dos) const {
    std::string name = codepage_.upper(dos);
    // Only one dot goes: "README." becomes "README", but "A.." becomes "A.".
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

std::string DosNames::dos_pattern(std::string_view host) const {
    auto dos = codepage_.to_dos(host);
    if (!dos)
        throw Failure(exit_usage,
                      "\"" + printable(host) + "\": not a name of code page " + std::to_string(codepage_.number()));
    return normal_dos_name(*dos);
}

bool DosNames::matches(const std::string& pattern, std::string_view dos_name) const {
    return kaplore::format::match_83_name(pattern, normal_dos_name(dos_name));
}

bool DosNames::valid_dos_name(std::string_view dos) const {
    auto dot = dos.find('.');
    // The first dot splits the name. "A.B.C" fails because the second dot is no valid byte, and
    // "README." fails because a part may not be empty.
    bool shape = dot == std::string_view::npos
                     ? valid_part(dos, 8)
                     : valid_part(dos.substr(0, dot), 8) && valid_part(dos.substr(dot + 1), 3);
    if (!shape) return false;
    auto host = codepage_.to_host(dos);
    if (!host) return false;
    // A character the code page has but that a host name cannot hold as text (a control).
    return printable(*host) == *host;
}

}  // namespace kaplib
