// Scripts that nest far deeper than any real one: each ends with a syntax error in the error
// window (or, where nesting costs no stack, runs to its end); none overflows the host stack.
#include <gtest/gtest.h>

#include <string>

#include "support/script_run.hpp"

namespace kaplore {
namespace {

using testing::minimal_project;
using testing::ScriptRun;

constexpr const char* declarations = "@DEFINEVARS\n@INTEGER @N\n@QSTRING @T\n@ENDVARS\n";  // lines 7 to 10
constexpr int deep = 100000;

std::string repeat(const std::string& text, int times) {
    std::string out;
    out.reserve(text.size() * std::size_t(times));
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string script(const std::string& body) { return std::string(minimal_project) + declarations + body; }

TEST(Depth, DeepExpressionsEndWithASyntaxError) {
    // Each case nests by a different construct, as a bound on one need not hold for another. At a
    // depth of 2 the ternary line would read (1 ? (1 ? (1) : 2) : 2).
    struct Case {
        const char* what;
        std::string line;
    } cases[] = {
        {"parentheses", "@IF " + repeat("(", deep) + "1" + repeat(")", deep) + "\n@ENDIF\n"},
        {"unary minus", "@IF (" + repeat("-", deep) + "1)\n@ENDIF\n"},
        {"logical not", "@IF (" + repeat("!", deep) + "1)\n@ENDIF\n"},
        {"ternary", "@IF (" + repeat("1 ? (", deep) + "1" + repeat(") : 2", deep) + ")\n@ENDIF\n"},
        {"built-in arguments", "@N = " + repeat("@EVAL(", deep) + "1" + repeat(")", deep) + "\n"},
        {"built-ins in strings", "@T = " + repeat("\"@EXISTS ", deep) + "\"x\"" + repeat("\"", deep) + "\n"},
    };
    for (const auto& c : cases) {
        ScriptRun r(script(c.line));
        EXPECT_EQ(r.compile(), 0) << c.what;
        EXPECT_EQ(r.report(), "Line: 11 Syntax Error: \nExpression nested too deeply") << c.what;
    }
}

TEST(Depth, NestingWellBelowTheBoundStillWorks) {
    constexpr int levels = 100;  // a built-in call costs two levels (the call and its argument)
    ScriptRun r(script("@N = " + repeat("@EVAL(", levels) + "1 + (" + repeat("(", levels) + "41" + repeat(")", levels) +
                       ")" + repeat(")", levels) + "\n"));
    EXPECT_EQ(r.compile(), -1) << r.report();
    // The innermost sum is 1 + 41, and the calls and parentheses around it pass it on unchanged.
    EXPECT_EQ(r.var("@N")->int_value, 42);
}

TEST(Depth, SkippedIfBlocksAndSeparatorsNestWithoutBound) {
    constexpr int levels = 300000;
    // @N = 1 belongs to the outer false block and is skipped with the nested ones, so the result
    // is 0 + 2 = 2. Had an inner @ENDIF closed the outer block, it would be 1 + 2 = 3.
    ScriptRun skipped(script("@IF (0)\n" + repeat("@IF (0)\n", levels) + repeat("@ENDIF\n", levels) +
                             "@N = 1\n@ENDIF\n@N = @EVAL(@N + 2)\n"));
    EXPECT_EQ(skipped.compile(), -1) << skipped.report();
    EXPECT_EQ(skipped.var("@N")->int_value, 2);

    // With no @ENDIF at all, skipping has to stop at the end of the text and report it.
    ScriptRun unclosed(script("@IF (0)\n" + repeat("@IF (0)\n", levels)));
    EXPECT_EQ(unclosed.compile(), 0);
    EXPECT_NE(unclosed.report().find("\"end of file\" was not expected"), std::string::npos) << unclosed.report();

    ScriptRun separators(script("@N = 7 " + repeat("@!", levels) + "\n"));
    EXPECT_EQ(separators.compile(), -1) << separators.report();
    EXPECT_EQ(separators.var("@N")->int_value, 7);
}

}  // namespace
}  // namespace kaplore
