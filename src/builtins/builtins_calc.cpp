/*
 * Pure calculations for strings, numbers and dates, with no state kept between calls. The string
 * helpers clamp positions and counts into the text instead of failing, so out-of-range arguments
 * give shorter or empty results. Dates pass through DateFields in the middle: text and DOS stamps
 * are turned into fields, and fields into a count of seconds, with date_fields doing the reverse.
 * Both directions rely on days_before_year and the same leap rule, so these must be changed
 * together.
 */
#include "builtins/builtins_calc.hpp"

#include <algorithm>
#include <cstdio>

namespace kaplore::builtins::calc {

namespace {

constexpr int days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A negative position becomes 0 and one past the end becomes the length, which substr and erase
// still accept.
int clamp_position(int n, std::size_t length) { return std::clamp(n, 0, int(length)); }

// Clamps start and count as @STRMID does; a negative count reaches back from start.
void clamp_range(std::size_t length, int& start, int& count) {
    // With 10 characters, start 5 and count -3 become start 2 and count 3, selecting positions 2
    // to 4. The final limit keeps start plus count within the text.
    start = clamp_position(start, length);
    if (count < 0) {
        count = -count;
        start = std::max(0, start - count);
    }
    count = std::min(count, int(length) - start);
}

bool leap(int64_t year) { return year >= 1972 && year % 4 == 0; }

// Days from the date-number origin to the last day of the year before `year`.
int64_t days_before_year(int64_t year) {
    // Counts leap years before the given one: 1976 gives (4 + 3) / 4 = 1, for 1972 alone, and 1977
    // gives 2.
    int64_t leaps = year > 1972 ? (year - 1972 + 3) / 4 : 0;
    return 365 * (year - 1970) + leaps;
}

int month_length(int64_t year, int month) {
    static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : lengths[month - 1];
}

// Rounds towards minus infinity where plain division rounds towards zero. Second -1 thus falls on
// day -1, leaving a time of day of 86399 and never a negative one.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

// Only the low 16 bits count: 65535 gives -1 and 32768 gives -32768.
int signed16(uint32_t value) {
    value &= 0xFFFF;
    return value >= 32768 ? int(value) - 65536 : int(value);
}

std::string str_head(std::string_view s, int n) { return std::string(s.substr(0, clamp_position(n, s.size()))); }

std::string str_tail(std::string_view s, int n) {
    int take = clamp_position(n, s.size());
    return std::string(s.substr(s.size() - take));
}

std::string str_mid(std::string_view s, int start, int count) {
    clamp_range(s.size(), start, count);
    return std::string(s.substr(start, count));
}

std::string str_del(std::string_view s, int start, int count) {
    clamp_range(s.size(), start, count);
    std::string result(s);
    result.erase(start, count);
    return result;
}

uint8_t str_index(std::string_view s, int n) {
    std::size_t at = clamp_position(n, s.size());
    // A position at or past the end gives 0, and a negative one gives the first character.
    return at < s.size() ? uint8_t(s[at]) : 0;
}

int32_t str_find(std::string_view s, std::string_view sub) {
    std::size_t at = s.find(sub);
    return at == std::string_view::npos ? -1 : int32_t(at);
}

int32_t str_rfind(std::string_view s, std::string_view sub) {
    std::size_t at = s.rfind(sub);
    return at == std::string_view::npos ? -1 : int32_t(at);
}

// Tokens are counted from 0 and a run of delimiters counts as one, so token 1 of "a  b" is "b". A
// negative or too large number gives an empty string.
std::string str_token(std::string_view s, int n, std::string_view delimiters) {
    if (n < 0) return {};
    std::size_t at = 0;
    for (int i = 0;; ++i) {
        at = s.find_first_not_of(delimiters, at);
        if (at == std::string_view::npos) return {};
        std::size_t end = s.find_first_of(delimiters, at);
        if (end == std::string_view::npos) end = s.size();
        if (i == n) return std::string(s.substr(at, end - at));
        at = end;
    }
}

int32_t str_to_int(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A minus sign counts only directly before a digit: "v-12" gives -12, while "- 12" gives
        // 12.
        bool minus = s[i] == '-' && i + 1 < s.size() && is_digit(s[i + 1]);
        if (!minus && !is_digit(s[i])) continue;
        // Unsigned arithmetic makes overlong numbers wrap modulo 2 to the 32nd.
        uint32_t value = 0;
        for (std::size_t j = minus ? i + 1 : i; j < s.size() && is_digit(s[j]); ++j)
            value = value * 10 + uint32_t(s[j] - '0');
        return int32_t(minus ? 0u - value : value);
    }
    // Text without digits gives the same result as the text "-1".
    return -1;
}

int32_t date_number(const DateFields& f) {
    int64_t days = days_before_year(f.year) + f.day;
    // A month outside 1 to 12 adds no days, which also keeps the table index in range.
    if (f.month >= 1 && f.month <= 12) {
        days += days_before_month[f.month - 1];
        if (f.month > 2 && leap(f.year)) ++days;
    }
    int64_t seconds = 86400 * days + 3600 * int64_t(f.hour) + 60 * int64_t(f.minute) + f.second;
    return int32_t(uint32_t(uint64_t(seconds)));
}

DateFields date_fields(int32_t number) {
    DateFields f;
    // Day 1 is 1970-01-01, so number 86400 is that midnight.
    int64_t days = floor_div(number, 86400);
    int64_t rest = int64_t(number) - days * 86400;
    f.hour = int(rest / 3600);
    f.minute = int(rest / 60 % 60);
    f.second = int(rest % 60);
    // The year whose days_before_year is the last one below `days`.
    int64_t year = 1970 + floor_div(days - 1, 366);
    while (days_before_year(year + 1) < days) ++year;
    while (days_before_year(year) >= days) --year;
    int day_of_year = int(days - days_before_year(year));
    int month = 1;
    while (month < 12 && day_of_year > month_length(year, month)) day_of_year -= month_length(year, month++);
    f.year = int(year);
    f.month = month;
    f.day = day_of_year;
    return f;
}

std::string date_text(const DateFields& f) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", f.year - 1900, f.month, f.day, f.hour, f.minute,
                  f.second);
    return text;
}

int32_t str_to_date(std::string_view text) {
    int64_t numbers[6] = {};
    int found = 0;
    for (std::size_t i = 0; i < text.size() && found < 6;) {
        if (!is_digit(text[i])) {
            ++i;
            continue;
        }
        int64_t value = 0;
        // The cap keeps long digit runs from overflowing and leaves room to add 1900 within an
        // int.
        for (; i < text.size() && is_digit(text[i]); ++i)
            value = std::min<int64_t>(value * 10 + (text[i] - '0'), 1 << 30);
        numbers[found++] = value;
    }
    DateFields f;
    // Two- and three-digit years count from 1900, matching date_text: 92 is 1992 and 100 is 2000.
    // Missing fields stay 0.
    f.year = int(numbers[0] >= 1900 ? numbers[0] : numbers[0] + 1900);
    f.month = int(numbers[1]);
    f.day = int(numbers[2]);
    f.hour = int(numbers[3]);
    f.minute = int(numbers[4]);
    f.second = int(numbers[5]);
    return date_number(f);
}

std::string date_to_str(int32_t number) {
    // Zero is shown as an empty date; date_fields would turn it into 1969-12-31.
    if (number == 0) return "00/00/00 00:00:00";
    return date_text(date_fields(number));
}

int32_t stamp_to_date(uint32_t stamp) {
    uint16_t date = uint16_t(stamp >> 16), time = uint16_t(stamp);
    DateFields f;
    f.year = 1980 + (date >> 9);
    f.month = (date >> 5) & 15;
    f.day = date & 31;
    f.hour = time >> 11;
    f.minute = (time >> 5) & 63;
    // DOS stores seconds in steps of two, so a stored 15 means 30.
    f.second = (time & 31) * 2;
    return date_number(f);
}

uint32_t date_to_stamp(int32_t number) {
    DateFields f = date_fields(number);
    // The earliest DOS date, 1980-01-01 at midnight.
    if (f.year < 1980) return uint32_t((0u << 9 | 1u << 5 | 1u) << 16);
    if (f.year > 2107) f = {2107, 12, 31, 23, 59, 58};
    uint32_t date = uint32_t(f.year - 1980) << 9 | uint32_t(f.month) << 5 | uint32_t(f.day);
    // Halving drops an odd second: 31 is stored as 15 and reads back as 30.
    uint32_t time = uint32_t(f.hour) << 11 | uint32_t(f.minute) << 5 | uint32_t(f.second / 2);
    return date << 16 | time;
}

}  // namespace kaplore::builtins::calc
