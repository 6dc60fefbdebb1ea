// DOS packed date and time <-> host time, in local time, to the two seconds DOS keeps.
#pragma once
#include <cstdint>
#include <ctime>

namespace kaplore::dos {

// Times before 1980 (where the DOS date begins) read as 1 January 1980, 00:00:00.
void to_dos_time(std::time_t when, uint16_t& date, uint16_t& time);
std::time_t from_dos_time(uint16_t date, uint16_t time);

}  // namespace kaplore::dos
