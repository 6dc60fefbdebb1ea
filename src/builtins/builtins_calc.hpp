// The computations behind the string, number and date built-ins, free of the script stream:
// each takes its arguments already read and returns its result.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kaplore::builtins::calc {

// A 16-bit argument as the string functions read it: 32768 and above count as negative.
int signed16(uint32_t value);

std::string str_head(std::string_view s, int n);
std::string str_tail(std::string_view s, int n);
std::string str_mid(std::string_view s, int start, int count);
std::string str_del(std::string_view s, int start, int count);
uint8_t str_index(std::string_view s, int n);
int32_t str_find(std::string_view s, std::string_view sub);
int32_t str_rfind(std::string_view s, std::string_view sub);
std::string str_token(std::string_view s, int n, std::string_view delimiters = " \t");
int32_t str_to_int(std::string_view s);

// Date numbers: seconds from 1969-12-31 00:00:00, every fourth year from 1972 a leap year.
struct DateFields {
    int year = 0;  // full year
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
int32_t date_number(const DateFields& f);
DateFields date_fields(int32_t number);
// "YY/MM/DD hh:mm:ss" with the year minus 1900 (three digits from 2000 on).
std::string date_text(const DateFields& f);
int32_t str_to_date(std::string_view text);
std::string date_to_str(int32_t number);

// DOS file stamps: the date in the high 16 bits, the time in the low 16 bits.
int32_t stamp_to_date(uint32_t stamp);
// Years before 1980 or after 2107 are held at the ends of the DOS range.
uint32_t date_to_stamp(int32_t number);

}  // namespace kaplore::builtins::calc
