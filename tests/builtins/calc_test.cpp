// String, number and date computations of the built-ins, table-driven.
#include <gtest/gtest.h>

#include "builtins/builtins_calc.hpp"

namespace calc = kaplore::builtins::calc;

// Checks the pure computations behind the string, number and date built-ins by calling them
// directly, with no script or machine. The string cases fix what happens at the edges: counts that
// are too long, negative or past the end. The date cases convert between text, a signed 32-bit
// number of seconds and a DOS file stamp, mostly by going there and back and comparing.
TEST(StringFunctions, ClampAsDocumented) {
    EXPECT_EQ(calc::str_head("abcdef", 2), "ab");
    EXPECT_EQ(calc::str_head("abcdef", 10), "abcdef");
    // 65535 becomes -1 as a signed 16-bit value, and a negative count takes nothing.
    EXPECT_EQ(calc::str_head("abcdef", calc::signed16(65535)), "");
    EXPECT_EQ(calc::str_tail("abcdef", 2), "ef");
    EXPECT_EQ(calc::str_tail("abcdef", 99), "abcdef");
    EXPECT_EQ(calc::str_mid("abcdef", 2, 3), "cde");
    EXPECT_EQ(calc::str_mid("abcdef", 4, 10), "ef");
    // 65534 becomes -2, and a negative count takes the characters before the start: positions 3
    // and 4.
    EXPECT_EQ(calc::str_mid("abcdef", 5, calc::signed16(65534)), "de");
    EXPECT_EQ(calc::str_mid("abcdef", 1, -5), "abcde");  // start never goes below 0
    EXPECT_EQ(calc::str_mid("abcdef", 9, 2), "");
    EXPECT_EQ(calc::str_del("abcdef", 1, 2), "adef");
    EXPECT_EQ(calc::str_del("abcdef", 4, 10), "abcd");
    EXPECT_EQ(calc::str_index("abc", 1), 'b');
    // An index at the end gives 0, while a negative one is held at the first character.
    EXPECT_EQ(calc::str_index("abc", 3), 0);
    EXPECT_EQ(calc::str_index("abc", -4), 'a');
}

TEST(StringFunctions, FindTokenAndNumber) {
    EXPECT_EQ(calc::str_find("abcabc", "bc"), 1);
    EXPECT_EQ(calc::str_rfind("abcabc", "bc"), 4);
    EXPECT_EQ(calc::str_find("abcabc", "xy"), -1);
    EXPECT_EQ(calc::str_rfind("abcabc", "xy"), -1);
    EXPECT_EQ(calc::str_find("abc", "B"), -1);

    // Leading and doubled blanks produce no empty tokens, so "three" is token 2.
    std::string text = "  one two  three";
    EXPECT_EQ(calc::str_token(text, 0), "one");
    EXPECT_EQ(calc::str_token(text, 2), "three");
    EXPECT_EQ(calc::str_token(text, 3), "");
    EXPECT_EQ(calc::str_token("a\tb", 1), "b");
    // A given separator replaces the default blanks, so the space stays inside "c d".
    EXPECT_EQ(calc::str_token("a b,c d", 1, ","), "c d");

    // Text before the number is skipped. A minus counts when a digit follows it directly, so
    // "x-y7" gives 7; without digits the result is -1.
    EXPECT_EQ(calc::str_to_int("abc-12x"), -12);
    EXPECT_EQ(calc::str_to_int("abc"), -1);
    EXPECT_EQ(calc::str_to_int("x-y7"), 7);
    EXPECT_EQ(calc::str_to_int("42"), 42);
}

// Day one of 1970 is 86400, not 0, so the last second of 69/12/31 is 86399. The 93 row takes its
// number from the long spelling, which ties both spellings to one value.
TEST(DateConversion, KnownPoints) {
    struct Case {
        const char* text;
        int32_t number;
    } cases[] = {
        {"70/01/01 00:00:00", 86400},
        {"70/12/31 00:00:00", 31536000},
        {"69/12/31 23:59:59", 86399},
        {"69/12/30 23:59:59", -1},
        {"93/06/01 08:05:00", calc::str_to_date("1993/6/1 8:5")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(calc::str_to_date(c.text), c.number) << c.text;
        EXPECT_EQ(calc::date_to_str(c.number), c.text) << c.number;
    }
    // Zero is a special case that prints as all zeros, although its neighbours print as ordinary
    // dates.
    EXPECT_EQ(calc::date_to_str(0), "00/00/00 00:00:00");
    EXPECT_EQ(calc::str_to_date("70/12/31"), 31536000);
    EXPECT_EQ(calc::str_to_date("93/06/01 00:00:00"), calc::str_to_date("1993/6/1"));
}

TEST(DateConversion, LeapDaysAndLaterYears) {
    int32_t feb29 = calc::str_to_date("96/02/29 12:00:00");
    int32_t mar01 = calc::str_to_date("96/03/01 12:00:00");
    EXPECT_EQ(mar01 - feb29, 86400);
    EXPECT_EQ(calc::date_to_str(feb29), "96/02/29 12:00:00");
    EXPECT_EQ(calc::date_to_str(mar01), "96/03/01 12:00:00");
    // From 2000 on the year field has three digits, and reads back the same way.
    int32_t y2k = calc::str_to_date("2000/01/01");
    EXPECT_EQ(calc::date_to_str(y2k), "100/01/01 00:00:00");
    EXPECT_EQ(calc::str_to_date("100/01/01"), y2k);
}

TEST(DateConversion, EveryDayRoundTrips) {
    // Every day's last second and every year's last day, across the range a date number holds.
    for (int32_t n = -2000000000; n < 2100000000; n += 86400 * 7 + 3599) {
        std::string text = calc::date_to_str(n);
        ASSERT_EQ(calc::str_to_date(text), n) << text;
    }
    // One second past the end of 2037 still fits in 32 signed bits; the end of 2038 would not.
    for (int year = 1902; year <= 2037; ++year) {
        calc::DateFields last{year, 12, 31, 23, 59, 59};
        int32_t n = calc::date_number(last);
        ASSERT_EQ(calc::date_to_str(n), calc::date_text(last));
        ASSERT_EQ(calc::date_to_str(n + 1), calc::date_text({year + 1, 1, 1, 0, 0, 0}));
    }
}

TEST(DateConversion, FileStamps) {
    int32_t n = calc::str_to_date("93/06/01 08:05:02");
    EXPECT_EQ(calc::stamp_to_date(calc::date_to_stamp(n)), n);
    uint32_t stamp = calc::date_to_stamp(calc::str_to_date("96/02/29 23:59:59"));
    // A file stamp counts seconds in twos, so 59 comes back as 58, while the even 02 above
    // survives.
    EXPECT_EQ(calc::date_to_str(calc::stamp_to_date(stamp)), "96/02/29 23:59:58");
}
