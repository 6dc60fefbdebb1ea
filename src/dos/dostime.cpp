#include "dos/dostime.hpp"

namespace kaplore::dos {

void to_dos_time(std::time_t when, uint16_t& date, uint16_t& time) {
    std::tm local{};
    localtime_r(&when, &local);
    if (local.tm_year < 80) {
        date = uint16_t(1 << 5 | 1);
        time = 0;
        return;
    }
    int year = local.tm_year - 80;
    if (year > 127) year = 127;
    date = uint16_t(year << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    time = uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

std::time_t from_dos_time(uint16_t date, uint16_t time) {
    std::tm local{};
    local.tm_year = (date >> 9) + 80;
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

}  // namespace kaplore::dos
