// DOS packed date and time <-> host time, to the two seconds DOS keeps. A DOS date is a
// calendar date without a zone; Timestamps says how it meets the host's clock: local (as DOS
// kept it), UTC, or not at all. A zero or impossible date never becomes a host time.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>

namespace kaplore::dos {

enum class Timestamps : uint8_t { local, utc, none };

// Month 1-12, a day the month has, hours, minutes and two-second units in range.
bool valid_dos_stamp(uint16_t date, uint16_t time);

// The host time a file written with this stamp gets; nothing (a zero or impossible date, or
// Timestamps::none) leaves it the time of writing.
std::optional<std::time_t> host_time(uint16_t date, uint16_t time, Timestamps mode);
// The DOS stamp of a host time, clamped to 1980-2107. Timestamps::none reads the host's clock
// as DOS does, in local time.
void dos_stamp(std::time_t when, Timestamps mode, uint16_t& date, uint16_t& time);

// Local time, for the DOS clock and the times of things that have no host file.
inline void to_dos_time(std::time_t when, uint16_t& date, uint16_t& time) {
    dos_stamp(when, Timestamps::local, date, time);
}

}  // namespace kaplore::dos
