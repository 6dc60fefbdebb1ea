// DOS names of members in the run's code page (437 unless told otherwise), shown and written on
// the host as UTF-8; the conversion and upper-casing are the machine's (dos/codepage.hpp). One
// DosNames is made from --codepage before any name is read and handed to what reads names.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "dos/codepage.hpp"

namespace kaplib {

using Codepage = kaplore::dos::Codepage;

class DosNames {
public:
    // A usage failure when the system does not convert the code page.
    explicit DosNames(int codepage);
    DosNames(const DosNames&) = delete;
    DosNames& operator=(const DosNames&) = delete;

    const Codepage& codepage() const { return codepage_; }

    // A DOS name the way it is shown and written on the host: UTF-8 when it converts, control
    // bytes and bytes that do not convert escaped (\xNN).
    std::string host_name(std::string_view dos) const;

    // A name as a member may hold it: an 8.3 name of letters, digits, the punctuation DOS
    // allows in names and bytes 80h-FFh that are characters of the code page.
    bool valid_dos_name(std::string_view dos) const;

    // A DOS name upper-cased in the code page, a trailing '.' removed.
    std::string normal_dos_name(std::string_view dos) const;

    // A name pattern given on the host (UTF-8) as DOS bytes, upper-cased; a usage failure when
    // the code page cannot hold it.
    std::string dos_pattern(std::string_view host) const;

    // match_83 of a pattern from dos_pattern against a member's name, in the code page's case.
    bool matches(const std::string& pattern, std::string_view dos_name) const;

private:
    Codepage codepage_;
};

}  // namespace kaplib
