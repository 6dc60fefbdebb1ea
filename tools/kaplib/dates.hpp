// DOS packed dates and times of sub-files, and their host times. A DOS date is a calendar date
// without a zone: --timestamps says how it meets the host's clock (local, as DOS kept it; UTC;
// or not at all). A zero or impossible date is shown as such and never becomes a host time.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace kaplib {

enum class Timestamps { local, utc, none };

// Month 1-12, a day the month has, hours, minutes and two-second units in range.
bool valid_dos_stamp(uint16_t date, uint16_t time);

// "YYYY-MM-DD HH:MM:SS", "-" for a zero date, "invalid" for an impossible one.
std::string format_dos_stamp(uint16_t date, uint16_t time);
// "YYYY-MM-DDTHH:MM:SS", or nothing for a zero or impossible date.
std::optional<std::string> iso_dos_stamp(uint16_t date, uint16_t time);

// The host time a written file gets; nothing leaves it the time of writing.
std::optional<std::time_t> host_time(uint16_t date, uint16_t time, Timestamps mode);
// The DOS stamp of a host time (clamped to 1980-2107); zero with Timestamps::none.
void dos_stamp(std::time_t when, Timestamps mode, uint16_t& date, uint16_t& time);

}  // namespace kaplib
