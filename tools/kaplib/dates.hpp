// DOS packed dates and times of sub-files, and their host times. A DOS date is a calendar date
// without a zone: --timestamps says how it meets the host's clock (local, as DOS kept it; UTC;
// or not at all). A zero or impossible date is shown as such and never becomes a host time.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "dos/dostime.hpp"

namespace kaplib {

// The machine's own rules: the same validity and conversions as the installer's.
using kaplore::dos::host_time;
using kaplore::dos::Timestamps;
using kaplore::dos::valid_dos_stamp;

// "YYYY-MM-DD HH:MM:SS", "-" for a zero date, "invalid" for an impossible one.
std::string format_dos_stamp(uint16_t date, uint16_t time);
// "YYYY-MM-DDTHH:MM:SS", or nothing for a zero or impossible date.
std::optional<std::string> iso_dos_stamp(uint16_t date, uint16_t time);

// The DOS stamp of a host time (clamped to 1980-2107); zero with Timestamps::none, so a
// library packed that way carries no date.
void member_stamp(std::time_t when, Timestamps mode, uint16_t& date, uint16_t& time);

}  // namespace kaplib
