// The headless key grammar and the PC codes each name gives.
#include <gtest/gtest.h>

#include "host/headless.hpp"
#include "host/keys.hpp"

using kaplore::dos::Key;
using kaplore::host::HeadlessKey;
using kaplore::host::KeyScriptError;
using kaplore::host::parse_keys;

namespace {

using Action = HeadlessKey::Action;

// Parses key scripts and compares the resulting steps with lists built by hand. The builders
// typed, action and disk start from a default HeadlessKey and set just the fields they name, so
// the rest keep their defaults. A GrammarCase pairs a script with its steps, and one parameterised
// test runs the three suites of cases through parse_keys. The remaining tests cover the error
// messages, the numbering of xterm function keys and key files with comment lines.
HeadlessKey typed(uint8_t ascii, uint8_t scan, bool ahead = false) {
    HeadlessKey k;
    k.key = Key{ascii, scan};
    k.typed_ahead = ahead;
    return k;
}

HeadlessKey action(Action a, bool ahead = false) {
    HeadlessKey k;
    k.action = a;
    k.typed_ahead = ahead;
    return k;
}

// Both numbers are zero-based, unlike the script: DISK-B:2 is disk(1, 1), and disk-a:0, which
// empties the drive, is disk(0, -1).
HeadlessKey disk(int drive, int medium) {
    HeadlessKey k = action(Action::insert_medium);
    k.drive = drive;
    k.medium = medium;
    return k;
}

struct GrammarCase {
    const char* script;
    std::vector<HeadlessKey> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GrammarCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const GrammarCase& c, std::ostream* os) { *os << c.script; }

class KeyGrammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(KeyGrammar, GivesThePcCodes) {
    EXPECT_EQ(parse_keys(GetParam().script), GetParam().expected) << GetParam().script;
}

// Names are matched without regard to case. Keys that have no character give ASCII 0 and are told
// apart by the scan code alone, while CTRL with a letter gives the letter's place in the alphabet
// and its usual scan code: CTRL-A is 0x01 with 0x1E. CTRL-F4, CTRL-BREAK and the DISK steps become
// actions, not keys.
INSTANTIATE_TEST_SUITE_P(
    Names, KeyGrammar,
    ::testing::Values(
        GrammarCase{"ENTER ESC TAB BKSP SPACE",
                    {typed(0x0D, 0x1C), typed(0x1B, 0x01), typed(0x09, 0x0F), typed(0x08, 0x0E), typed(0x20, 0x39)}},
        GrammarCase{"enter Esc", {typed(0x0D, 0x1C), typed(0x1B, 0x01)}},
        GrammarCase{"UP DOWN LEFT RIGHT HOME END PGUP PGDN INS DEL",
                    {typed(0, 0x48), typed(0, 0x50), typed(0, 0x4B), typed(0, 0x4D), typed(0, 0x47), typed(0, 0x4F),
                     typed(0, 0x49), typed(0, 0x51), typed(0, 0x52), typed(0, 0x53)}},
        GrammarCase{"F1 F10 F11 F12 shift-f1 ctrl-f10 alt-f1",
                    {typed(0, 0x3B), typed(0, 0x44), typed(0, 0x85), typed(0, 0x86), typed(0, 0x54), typed(0, 0x67),
                     typed(0, 0x68)}},
        GrammarCase{"ALT-I alt-x ALT-1 ALT-0", {typed(0, 0x17), typed(0, 0x2D), typed(0, 0x78), typed(0, 0x81)}},
        GrammarCase{"CTRL-A ctrl-z CTRL-C", {typed(0x01, 0x1E), typed(0x1A, 0x2C), typed(0x03, 0x2E)}},
        GrammarCase{"CTRL-LEFT CTRL-RIGHT CTRL-HOME CTRL-END",
                    {typed(0, 0x73), typed(0, 0x74), typed(0, 0x77), typed(0, 0x75)}},
        GrammarCase{"CTRL-F4 ctrl-break", {action(Action::next_medium), action(Action::ctrl_break)}},
        GrammarCase{"DISK-B:2 disk-a:0", {disk(1, 1), disk(0, -1)}}));

// For single characters case does matter. Inside quotes `\"` types a quote, but a backslash before
// another character is typed itself, as in C:\GAME. A quote or plus standing alone is that
// character, a character without a known key gets scan code 0, and a script of blanks gives no
// steps.
INSTANTIATE_TEST_SUITE_P(
    Characters, KeyGrammar,
    ::testing::Values(GrammarCase{"y N 1 ?", {typed('y', 0x15), typed('N', 0x31), typed('1', 0x02), typed('?', 0x35)}},
                      GrammarCase{"\"C:\\GAME\"",
                                  {typed('C', 0x2E), typed(':', 0x27), typed('\\', 0x2B), typed('G', 0x22),
                                   typed('A', 0x1E), typed('M', 0x32), typed('E', 0x12)}},
                      GrammarCase{"\"a b\" ENTER",
                                  {typed('a', 0x1E), typed(' ', 0x39), typed('b', 0x30), typed(0x0D, 0x1C)}},
                      GrammarCase{"\"say \\\"hi\\\"\"",
                                  {typed('s', 0x1F), typed('a', 0x1E), typed('y', 0x15), typed(' ', 0x39),
                                   typed('"', 0x28), typed('h', 0x23), typed('i', 0x17), typed('"', 0x28)}},
                      GrammarCase{"\"\u00fc\"", {typed(0x81, 0)}},  // ü is code page 437 0x81
                      GrammarCase{"\" +", {typed('"', 0x28), typed('+', 0x0D)}}, GrammarCase{"  \n\t ", {}}));

// The first plus is the mark, so `++` is a plus typed ahead. Before a quoted text the mark covers
// each character in it.
INSTANTIATE_TEST_SUITE_P(TypedAhead, KeyGrammar,
                         ::testing::Values(GrammarCase{"+ESC ENTER", {typed(0x1B, 0x01, true), typed(0x0D, 0x1C)}},
                                           GrammarCase{"++ +y", {typed('+', 0x0D, true), typed('y', 0x15, true)}},
                                           GrammarCase{"+\"ab\"", {typed('a', 0x1E, true), typed('b', 0x30, true)}},
                                           GrammarCase{"+CTRL-BREAK", {action(Action::ctrl_break, true)}}));

TEST(KeyGrammarErrors, NameTheBadToken) {
    struct Bad {
        const char* script;
        const char* named;
    };
    // These sit at the edges of the grammar: function keys run from 1 to 12, a closing quote must
    // be followed by a blank, and the euro sign has no place in code page 437.
    for (auto bad : {Bad{"ENTER FOO", "'FOO'"}, Bad{"CTRL-1", "'CTRL-1'"}, Bad{"F13", "'F13'"}, Bad{"F0", "'F0'"},
                     Bad{"\"open text", "no closing quote"}, Bad{"\"ab\"c", "blank must follow"},
                     Bad{"\"\u20ac\"", "cannot type"}, Bad{"ALT-", "'ALT-'"}, Bad{"DISK-B", "expected DISK-X:N"},
                     Bad{"DISK-1:1", "expected DISK-X:N"}, Bad{"DISK-B:x", "expected DISK-X:N"}}) {
        try {
            parse_keys(bad.script);
            // ADD_FAILURE records the fault and lets the loop go on to the remaining scripts.
            ADD_FAILURE() << bad.script << " was accepted";
        } catch (const KeyScriptError& error) {
            EXPECT_NE(std::string(error.what()).find(bad.named), std::string::npos) << error.what();
        }
    }
}

TEST(TerminalKeys, XtermFunctionKeyNumbers) {
    using kaplore::host::xterm_function_key;
    struct Case {
        int n;
        uint8_t scan;
    };
    // The numbers come in blocks of twelve: plain, Shift, Ctrl, Ctrl with Shift, Alt. So 28 is 24
    // + 4, Ctrl-F4, with scan code 0x61, and 40 is 36 + 4, which gives the same code because Shift
    // adds nothing to Ctrl here. F11 and F12 do not follow on from F10, hence the cases at 12, 24,
    // 36 and 60.
    for (auto c : {Case{1, 0x3B}, Case{10, 0x44}, Case{12, 0x86}, Case{13, 0x54}, Case{24, 0x88}, Case{28, 0x61},
                   Case{40, 0x61}, Case{36, 0x8A}, Case{49, 0x68}, Case{60, 0x8C}})
        EXPECT_EQ(xterm_function_key(c.n), (Key{0, c.scan})) << c.n;
}

TEST(KeyFile, SkipsCommentLines) {
    // A `#` opens a comment when it is the first character after the blanks of a line. The quoted
    // one on the last line is typed as a key.
    auto keys = kaplore::host::parse_key_file("# choose the drive\n  ENTER\n\t# then confirm\n\"#\" y\n");
    EXPECT_EQ(keys, (std::vector<HeadlessKey>{typed(0x0D, 0x1C), typed('#', 0x04), typed('y', 0x15)}));
}

}  // namespace
