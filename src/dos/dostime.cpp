#include "dos/dostime.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>

namespace kaplore::dos {

namespace {

struct Fields {
    int year, month, day, hour, minute, second;
};

Fields fields(uint16_t date, uint16_t time) {
    return {(date >> 9) + 1980, (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2};
}

int days_in(int month, int year) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

bool valid_dos_stamp(uint16_t date, uint16_t time) {
    Fields f = fields(date, time);
    return f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= days_in(f.month, f.year) && f.hour < 24 &&
           f.minute < 60 && f.second < 60;
}

namespace {

// Whether the zone setting (TZ) is still `seen`; it becomes what it is now.
bool same_zone(std::optional<std::string>& seen) {
    const char* now = std::getenv("TZ");
    if (now ? seen && *seen == now : !seen) return true;
    seen = now ? std::optional<std::string>(now) : std::nullopt;
    return false;
}

// Local time through mktime, which looks at the zone's file on every call: each stamp is
// worked out once per zone setting (TZ) and kept.
std::time_t local_to_host(std::tm& tm, uint32_t stamp) {
    struct Cache {
        std::optional<std::string> tz;
        std::unordered_map<uint32_t, std::time_t> times;
    };
    thread_local Cache cache;
    if (!same_zone(cache.tz)) cache.times.clear();
    if (auto it = cache.times.find(stamp); it != cache.times.end()) return it->second;
    std::time_t t = std::mktime(&tm);
    cache.times.emplace(stamp, t);
    return t;
}

}  // namespace

std::optional<std::time_t> host_time(uint16_t date, uint16_t time, Timestamps mode) {
    if (mode == Timestamps::none || !valid_dos_stamp(date, time)) return std::nullopt;
    Fields f = fields(date, time);
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    tm.tm_isdst = -1;
    std::time_t t = mode == Timestamps::utc ? timegm(&tm) : local_to_host(tm, uint32_t(date) << 16 | time);
    if (t == -1) return std::nullopt;
    return t;
}

namespace {

void stamp_of_fields(const std::tm& tm, uint16_t& date, uint16_t& time) {
    date = time = 0;
    if (tm.tm_year < 80) {  // before DOS dates begin: 1 January 1980
        date = uint16_t(1 << 5 | 1);
        return;
    }
    int year = tm.tm_year - 80;
    if (year > 127) {  // after they end: the last second DOS can keep
        date = uint16_t(127 << 9 | 12 << 5 | 31);
        time = uint16_t(23 << 11 | 59 << 5 | 29);
        return;
    }
    date = uint16_t(year << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

// localtime_r reads the zone's rules on every call; files made together share their time,
// so the last one worked out (for one zone setting) is kept.
void local_stamp(std::time_t when, uint16_t& date, uint16_t& time) {
    struct Last {
        std::optional<std::string> tz;
        std::optional<std::time_t> when;
        uint16_t date = 0, time = 0;
    };
    thread_local Last last;
    if (same_zone(last.tz) && last.when == when) {
        date = last.date, time = last.time;
        return;
    }
    std::tm tm{};
    localtime_r(&when, &tm);
    stamp_of_fields(tm, date, time);
    last.when = when, last.date = date, last.time = time;
}

}  // namespace

void dos_stamp(std::time_t when, Timestamps mode, uint16_t& date, uint16_t& time) {
    if (mode != Timestamps::utc) return local_stamp(when, date, time);
    std::tm tm{};
    gmtime_r(&when, &tm);
    stamp_of_fields(tm, date, time);
}

}  // namespace kaplore::dos
