/*
 * Turns packed DOS dates and times into text and host times into packed stamps, leaving validity
 * and conversion to the machine's own rules.
 */
#include "dates.hpp"

#include <cstdio>

namespace kaplib {

std::string format_dos_stamp(uint16_t date, uint16_t time) {
    if (date == 0) return "-";
    auto iso = iso_dos_stamp(date, time);
    if (!iso) return "invalid";
    (*iso)[10] = ' ';
    return *iso;
}

std::optional<std::string> iso_dos_stamp(uint16_t date, uint16_t time) {
    if (date == 0 || !valid_dos_stamp(date, time)) return std::nullopt;
    char text[32];
    // Date 0x2821 gives 20 + 1980, month 1, day 1: 2000-01-01. Seconds are kept halved, hence the
    // * 2.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", (date >> 9) + 1980, (date >> 5) & 15, date & 31,
                  time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return std::string(text);
}

void member_stamp(std::time_t when, Timestamps mode, uint16_t& date, uint16_t& time) {
    date = time = 0;
    if (mode != Timestamps::none) kaplore::dos::dos_stamp(when, mode, date, time);
}

}  // namespace kaplib
