// Expressions and conditional blocks, run as scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mem/allocator.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/selections.hpp"
#include "support/script_run.hpp"
#include "vars/variable.hpp"

namespace kaplore {
namespace {

using testing::minimal_project;
using testing::ScriptRun;

// The 300 given to @B does not fit a byte and is stored as 300 - 256 = 44, which the value table
// checks. @R has no initial value and reads 0 until a statement sets it.
constexpr const char* declarations =
    "@DEFINEVARS\n@INTEGER @R\n@INTEGER @N = 7\n@BYTE @B = 300\n@QSTRING @T = \"abc\"\n@ENDVARS\n";
constexpr int first_line = 13;  // the line the statements under test start on

struct Script : ScriptRun {
    // The added newline ends the last token of the body. It also moves the end of the script one
    // line down, which the end-of-file reports count.
    explicit Script(const std::string& body) : ScriptRun(std::string(minimal_project) + declarations + body + "\n") {}
};

// "@R = (expression)" and the value it stores.
struct Value {
    // The script runs inside the constructor, so code, the stored value and the report are all
    // settled once a Value exists. The added parentheses make the expression end at ")", which
    // matters for letters and words that touch it.
    explicit Value(const std::string& expression) : r("@R = (" + expression + ")") { code = r.compile(); }
    int32_t get() const { return r.var("@R")->int_value; }
    Script r;
    int code;
};

// Several rows pin behaviour that differs from C. "!0 + 1" is !(0 + 1) = 0 and "- @N + 1" is -(7 +
// 1) = -8, yet "-5 + 1" is -4 because -5 is read as one number. "5 || 0" keeps the left value 5,
// while "0 || 5" gives 1. A letter followed by a space keeps its case (97), but one touching ")"
// comes out in upper case (65).
TEST(Expressions, ValuesFromTheList) {
    // The INT32_MIN rows fix the results at the edge of the range: the sum wraps, and dividing by
    // -1 gives INT32_MIN with remainder 0, where plain C++ signed arithmetic would be undefined.
    struct Case {
        const char* expression;
        int32_t value;
    } cases[] = {
        {"2 + 3 * 4", 14},
        {"(2 + 3) * 4", 20},
        {"10 - 4 - 3", 3},
        {"100 / 7", 14},
        {"-7 / 2", -3},
        {"-7 % 3", -1},
        {"1 < 2 == 1", 1},
        {"6 & 3 | 8", 10},
        {"1 || 0 && 0", 1},
        {"5 || 0", 5},
        {"0 || 5", 1},
        {"0 && 5", 0},
        {"3 && 5", 1},
        {"1 ? 10 : 20", 10},
        {"0 ? 10 : 20 + 1", 21},
        {"!0 + 1", 0},
        {"- @N + 1", -8},
        {"-5 + 1", -4},
        {"'A'", 65},
        {"a ", 97},
        {"a", 65},
        {"@B", 44},
        {"@OUTDRIVE == 'C'", 1},
        {"\"abc\" == \"ABC\"", 1},
        {"\"abc\" != \"ABC\" || 1 ", 1},
        {"\"@T\" == \"ABC\" && @N", 1},
        {"7 ^ 2", 5},
        {"2147483647 + 1", INT32_MIN},
        {"-2147483648 / -1", INT32_MIN},
        {"-2147483648 % -1", 0},
        {"@TRUE >= @FALSE", 1},
        {"3 <= 2", 0},
        {"3 > 2 > 0", 1},
        {"(1)", 1},
    };
    for (const auto& c : cases) {
        Value v(c.expression);
        EXPECT_EQ(v.code, -1) << c.expression << ": " << v.r.report();
        EXPECT_EQ(v.get(), c.value) << c.expression;
    }
}

// The b touches the colon, so it is read as a word and yields its first letter in upper case: 66,
// not 98.
TEST(Expressions, LetterWordGivesItsFirstLetter) {
    Script r("@R = (@CPU == 486 ? b: 0)");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(r.var("@R")->int_value, 'B');
}

TEST(Expressions, Membership) {
    struct Case {
        const char* expression;
        int32_t value;
    } cases[] = {
        {"'A' [= @GROUP", 1}, {"'b' [= @GROUP", 0}, {"'B' [! @GROUP", 1},
        {"3 [! @OPTION", 1},  {"4 [= @OPTION", 1},  {"4 [! @OPTION || 0", 0},
    };
    for (const auto& c : cases) {
        // Opening and running are separate steps here because the selections live in the context,
        // which has to exist before they can be set and must hold them before the first statement
        // runs.
        Script r(std::string("@R = (") + c.expression + ")");
        ASSERT_EQ(r.open(), -1);
        auto& ctx = *r.run->ctx;
        // Group A and option 4 are selected before the script runs.
        script::f_setgroups(*r.run, ctx, 'A', script::select_on);
        script::set_option(*r.run, ctx, 4, script::select_on);
        EXPECT_EQ(r.compile_opened(), -1) << c.expression << ": " << r.report();
        EXPECT_EQ(r.var("@R")->int_value, c.value) << c.expression;
    }
}

// The sign decides "10 -4": with no space after it, -4 is one number token, so two numbers stand
// side by side. "AB" is reported as "AB)" because a word runs on over the closing parenthesis.
// Division by zero is reported without a line number.
TEST(Expressions, Messages) {
    std::string line = "Line: " + std::to_string(first_line) + " Syntax Error: \n";
    struct Case {
        const char* expression;
        std::string report;
    } cases[] = {
        {"1 / 0", "attempted division by zero"},
        {"1 % 0", "attempted division by zero"},
        {"10 -4", line + "\"number\" was not expected"},
        {"1 ? 2 3", line + "\"number\" was not expected"},
        {"@T", line + "\"variable type\" was not expected"},
        {"@NOSUCH", line + "\"@NOSUCH\" was not expected"},
        {"\"a\" 5", line + "\"a == or != operator\" expected but not found"},
        {"\"a\" == 5", line + "\"a quoted string\" expected but not found"},
        {"1 [= 5", line + "\"@Group or @Option\" expected but not found"},
        {"300 [= @GROUP", line + "\"a letter\" expected but not found"},
        {"70000 [= @OPTION", line + "\"a 16-bit integer\" expected but not found"},
        {"'AB'", line + "\"'\" expected but not found"},
        {"1 @N", line + "\"@N\" was not expected"},
        {"AB", line + "\"AB)\" was not expected"},
    };
    for (const auto& c : cases) {
        Value v(c.expression);
        EXPECT_EQ(v.code, 0) << c.expression;
        EXPECT_EQ(v.r.report(), c.report) << c.expression;
    }
}

TEST(Expressions, TernaryNeedsItsColon) {
    Script r("@R = (1 ? 2 )");
    EXPECT_EQ(r.compile(), 0);
    EXPECT_EQ(r.report(),
              "Line: 13 Syntax Error: \n\"A ':' to finish the ternary operator; got )\" expected but not found");
}

struct Branches {
    const char* body;
    int32_t result;
};

// A branch already taken keeps later conditions from being evaluated, so the 1 / 0 in @ELSEIF
// raises nothing. Skipping counts nested @IF blocks, so the inner @ELSE and @ENDIF do not end the
// outer skip. A stray @ENDIF is ignored, and a stray @ELSE skips to its @ENDIF: @R stays 0 and
// ends as 1.
TEST(Conditionals, TakesTheRightBranch) {
    Branches cases[] = {
        {"@IF (1) @R = 1 @ENDIF", 1},
        {"@IF (0) @R = 1 @ENDIF", 0},
        {"@IF (0) @R = 1 @ELSE @R = 2 @ENDIF", 2},
        {"@IF (0) @R = 1 @ELSEIF (1) @R = 3 @ELSE @R = 2 @ENDIF", 3},
        {"@IF (1) @R = 1 @ELSEIF (1 / 0) @R = 3 @ELSE @R = 2 @ENDIF", 1},
        {"@IF (0) @IF (1) @R = 1 @ELSE @R = 2 @ENDIF @ELSE @R = 4 @ENDIF", 4},
        {"@IF (0) @R = 1 @ELSEIF (0) @R = 3 @ENDIF @R = (@R + 10)", 10},
        {"@IF (\"@T\" == \"abc\") @R = 5 @ENDIF", 5},
        {"@ENDIF @R = 7", 7},
        {"@ELSE @R = 8 @ENDIF @R = (@R + 1)", 1},
    };
    for (const auto& c : cases) {
        Script r(c.body);
        EXPECT_EQ(r.compile(), -1) << c.body << ": " << r.report();
        EXPECT_EQ(r.var("@R")->int_value, c.result) << c.body;
    }
}

// Skipping still reads tokens, and reading a quoted string substitutes its variables, so an
// unknown name fails even in a branch that is not taken.
TEST(Conditionals, SkippedStringsAreStillSubstituted) {
    Script r("@IF (0)\n\"@NOSUCH\"\n@ENDIF");
    EXPECT_EQ(r.compile(), 0);
    EXPECT_EQ(r.report(), "Line: 14 Syntax Error: \n\"@NOSUCH\" was not expected");
}

TEST(Conditionals, Errors) {
    Script open("@IF (0)\n@R = 1\n");
    EXPECT_EQ(open.compile(), 0);
    EXPECT_EQ(open.report(), "Line: 16 Syntax Error: \n\"end of file\" was not expected");
    Script nested("@IF (0) @IF (1)\n");
    EXPECT_EQ(nested.compile(), 0);
    EXPECT_EQ(nested.report(), "Line: 15 Syntax Error: \n\"end of file\" was not expected");
    Script paren("@IF 1");
    EXPECT_EQ(paren.compile(), 0);
    EXPECT_EQ(paren.report(), "Line: 13 Syntax Error: \n\"(\" expected but not found");
}

}  // namespace
}  // namespace kaplore
