// The error reports: composed texts, the error window, the Esc wait and the exit code.
#include <gtest/gtest.h>

#include <string>

#include "run/run.hpp"
#include "script/errors.hpp"
#include "script/reader.hpp"
#include "support/script_run.hpp"

namespace kaplore {
namespace {

using testing::ScriptRun;

// Besides composing texts directly, the tests raise reports inside a run whose script has been
// opened but not compiled. A report shows its window, waits for a key and leaves by throwing
// RunEnded, which Prepared::ends turns into an exit code. The text is then read back through
// report() and the window through transcript().
TEST(Errors, ComposedTexts) {
    EXPECT_EQ(script::compose_syntax_unexpected(12, "@ENDDISK"),
              "Line: 12 Syntax Error: \n\"@ENDDISK\" was not expected");
    EXPECT_EQ(script::compose_syntax_expected(3, "@LABEL"),
              "Line: 3 Syntax Error: \n\"@LABEL\" expected but not found");
}

struct Prepared : ScriptRun {
    explicit Prepared(const std::string& keys = "ESC") : ScriptRun("", keys) { EXPECT_EQ(open(), -1); }
    // Gives -1 if the report returns, which no exit code expected here equals; exceptions other
    // than RunEnded pass through to the test.
    template <class F>
    int ends(F report) {
        try {
            report();
        } catch (const run::RunEnded& end) {
            return end.exit_code;
        }
        return -1;
    }
};

TEST(Errors, FatalErrorHasNoLinePrefixAndEndsWithTheExitCode) {
    Prepared r;
    r.run->exit_code = 3;
    // Set so that a line prefix, if one were added, would show up in the comparison below.
    r.run->reader->line_number = 40;
    EXPECT_EQ(r.ends([&] { script::fatal_error(*r.run, "%s is %d", "value", 7); }), 3);
    EXPECT_EQ(r.report(), "value is 7");
}

TEST(Errors, LongItemsAreShownWhole) {
    Prepared r;
    std::string word(150, 'Q');
    r.run->reader->line_number = 9;
    EXPECT_EQ(r.ends([&] { script::syntax_unexpected(*r.run, "%s", word.c_str()); }), 0);
    EXPECT_EQ(r.report(), "Line: 9 Syntax Error: \n\"" + word + "\" was not expected");
    // The window cuts the item into lines of 72 characters; every character is on screen.
    std::string screen = r.transcript();
    // The quoted item fills the lines as quote + 71, then 72, then the last 7 of the 150 letters
    // with the closing quote.
    EXPECT_NE(screen.find("\"" + std::string(71, 'Q')), std::string::npos);
    EXPECT_NE(screen.find(std::string(72, 'Q')), std::string::npos);
    EXPECT_NE(screen.find(std::string(7, 'Q') + "\" was not expected"), std::string::npos);
}

TEST(Errors, OnlyEscEndsTheWait) {
    Prepared r("ENTER X ESC");
    EXPECT_EQ(r.ends([&] { script::fatal_error(*r.run, "%s", "stop"); }), 0);
    // Nothing left over means ENTER and X were read and passed over before ESC ended the wait.
    EXPECT_EQ(r.machine.front_end->keys_left(), 0u);

    Prepared no_esc("ENTER");
    // Running out of keys, instead of RunEnded, shows that ENTER did not end the wait.
    EXPECT_THROW(script::fatal_error(*no_esc.run, "%s", "stop"), dos::KeysExhausted);
}

TEST(Errors, PercentInAnItemIsShownAsItStands) {
    Prepared r;
    r.run->reader->line_number = 2;
    // The percent sign arrives as an argument, so the composed text must not serve as a format
    // string again on its way to the window.
    EXPECT_EQ(r.ends([&] { script::syntax_expected(*r.run, "%s", "100%d"); }), 0);
    EXPECT_EQ(r.report(), "Line: 2 Syntax Error: \n\"100%d\" expected but not found");
}

}  // namespace
}  // namespace kaplore
