// String, number and date built-ins called from scripts: argument forms and results.
#include <gtest/gtest.h>

#include "builtins/builtins_calc.hpp"
#include "dos/config.hpp"
#include "script_support.hpp"

using kaplore::testing::ScriptRun;
using kaplore::testing::with_project;

namespace {

// Calls the string, number and date built-ins the way scripts do, checking argument forms, results
// and error texts. Three helpers wrap a statement in the standard project and run it on a fresh
// machine, so nothing carries over between cases. Two of them expect the compile to return -1 and
// then read @TXT or @NUM, while the third returns the report of a script meant to fail.
std::string text_of(const std::string& statement) {
    ScriptRun sr(with_project(statement));
    EXPECT_EQ(sr.compile(), -1) << statement << "\n" << sr.report();
    return sr.var("@TXT")->text();
}

int32_t integer_of(const std::string& statement) {
    ScriptRun sr(with_project(statement));
    EXPECT_EQ(sr.compile(), -1) << statement << "\n" << sr.report();
    return sr.var("@NUM")->int_value;
}

// Leaves the compile result unchecked, since its callers want the error text of a failing
// statement.
std::string report_of(const std::string& statement) {
    ScriptRun sr(with_project(statement));
    sr.compile();
    return sr.report();
}

}  // namespace

// The count 65534 is taken as -2, so @STRMID returns the two characters before position 5. @GETENV
// accepts any case, works with or without parentheses, and gives an empty text for an unset name.
TEST(StringBuiltins, TextResults) {
    struct Case {
        const char *statement, *expected;
    } cases[] = {
        {"@TXT = @STRHEAD(\"abcdef\", 2)", "ab"},
        {"@TXT = @STRTAIL(\"abcdef\", 2)", "ef"},
        {"@TXT = @STRMID(\"abcdef\", 5, 65534)", "de"},
        {"@TXT = @STRDEL(\"abcdef\", 1, 2)", "adef"},
        {"@TXT = @STRTOKEN(\"  one two  three\", 2)", "three"},
        {"@TXT = @STRTOKEN(\"a b,c\", 1, \",\")", "c"},
        {"@TXT = @STRTOKEN(\"a\\tb c\", 1)", "b"},
        {"@TXT = @DATETOSTR(31536000)", "70/12/31 00:00:00"},
        {"@TXT = @DATETOSTR(86399)", "69/12/31 23:59:59"},
        {"@TXT = @GETENV(\"comspec\")", "C:\\COMMAND.COM"},
        {"@TXT = @GETENV \"COMSPEC\"", "C:\\COMMAND.COM"},
        {"@TXT = @GETENV(\"NOT_SET_HERE\")", ""},
        {"@TXT = \"x\"\n@TXT = @STRHEAD(@TXT, 5)", "x"},
        {"@TXT = \"<@STRHEAD(\"abc\", 1)>\"", "<a>"},
    };
    // Two rows need care when assignment changes: in one, @TXT is both argument and target, so its
    // old text must be read before it is replaced. In the other, a call inside a quoted string is
    // expanded, and its own quotes do not end that string.
    for (const Case& c : cases) EXPECT_EQ(text_of(c.statement), c.expected) << c.statement;
}

// @SCRIPTLINE gives 14 because with_project puts eleven lines before the body and the statement
// follows two empty ones; adding a line there changes this number. @EVAL gives 11, not 14, as
// multiplication binds tighter.
TEST(StringBuiltins, IntegerResults) {
    struct Case {
        const char* statement;
        int32_t expected;
    } cases[] = {
        {"@NUM = @STRFIND(\"abcabc\", \"bc\")", 1},
        {"@NUM = @STRRFIND(\"abcabc\", \"bc\")", 4},
        {"@NUM = @STRFIND(\"abcabc\", \"xy\")", -1},
        {"@NUM = @STRTOINT(\"abc-12x\")", -12},
        {"@NUM = @STRTOINT(\"abc\")", -1},
        {"@NUM = @STRLEN(@GETENV(\"COMSPEC\"))", 14},
        {"@NUM = @MIN(-3, 2)", -3},
        {"@NUM = @MAX(-3, 2)", 2},
        {"@NUM = @EVAL(3 + 4 * 2)", 11},
        {"@NUM = (@STRINDEX(\"abc\", 1))", 'b'},
        {"@NUM = (@STRINDEX(\"abc\", 3))", 0},
        {"@NUM = @STRTODATE(\"96/03/01 12:00:00\")", kaplore::builtins::calc::str_to_date("1996/3/1 12:00")},
        {"@NUM = @STRTODATE(\"70/12/31\")", 31536000},
        {"\n\n@NUM = @SCRIPTLINE", 14},
        {"@NUM = @SYSTEMDATE", kaplore::builtins::calc::str_to_date("94/06/15 10:30:00")},
    };
    for (const Case& c : cases) EXPECT_EQ(integer_of(c.statement), c.expected) << c.statement;
}

// Each message names the built-in, the offending value or the argument's position. 70000 is
// refused because it does not fit in 16 bits, whereas 65534 is accepted above.
TEST(StringBuiltins, ArgumentErrorsNameTheBuiltin) {
    EXPECT_NE(report_of("@NUM = @STRLEN(@NUM)")
                  .find("Unquoted string constant or @QString variable\nfor argument 1 in @STRLEN()"),
              std::string::npos);
    EXPECT_NE(report_of("@TXT = @STRHEAD(\"abc\", 70000)").find("Integer expression result 70000 out of range"),
              std::string::npos);
    EXPECT_NE(
        report_of("@TXT = @GETENV(COMSPEC)").find("Quoted string or @QString variable for argument 1 in @GETENV()"),
        std::string::npos);
}

TEST(DateBuiltins, SystemDateKeepsTheCenturyAfter1999) {
    // The clock is fixed, so the two @SYSTEMDATE calls in the script read the same second.
    auto in_2026 = [](kaplore::dos::MachineConfig& config, const kaplore::testing::TempDir&) {
        config.fixed_date = kaplore::dos::DosDate{2026, 12, 21, 1};
        config.fixed_time = kaplore::dos::DosTime{0, 5, 9, 0};
    };
    ScriptRun sr(with_project("@NUM = @SYSTEMDATE\n@TXT = @DATETOSTR(@SYSTEMDATE)"), "ESC", in_2026);
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    EXPECT_EQ(sr.var("@NUM")->int_value, kaplore::builtins::calc::str_to_date("2026/12/21 00:05:09"));
    // The year prints as years since 1900: 2026 becomes 126, which keeps it apart from 1926.
    EXPECT_EQ(sr.var("@TXT")->text(), std::string("126/12/21 00:05:09"));
}
