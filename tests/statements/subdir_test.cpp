// @GETSUBDIR: the input window, the answers as stored, @DEFAULT and @PROMPT, the target
// variable, directories that cannot be made, and the block's errors.
#include <gtest/gtest.h>

#include "question_support.hpp"
#include "statements/questions.hpp"
#include "support/text.hpp"

namespace kaplore {
namespace {

using testing::expect_golden;
using testing::QuestionRun;
using testing::region;

using kaplore::testing::contains;

constexpr const char* where = "@GETSUBDIR\nWhere should the files go?\n@ENDSUBDIR\n";

std::string subdir(const QuestionRun& r) { return r.var("@SUBDIR")->text(); }

TEST(Subdir, InputWindowStartsWithTheCurrentDirectory) {
    QuestionRun r(where, "ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    auto screens = r.screens();
    ASSERT_EQ(screens.size(), 1u);
    expect_golden("subdir_input.txt", screens[0]);
    EXPECT_EQ(subdir(r), "\\DEMO\\");
}

// ESC empties the field, while END keeps the default and types on. The field shows \DEMO without
// its final backslash, so END and \sub give \DEMO\sub, stored as \DEMO\SUB\. Backslashes are
// doubled twice, for C++ and for the key script, so four here type one.
TEST(Subdir, AnswersAsStored) {
    struct Case {
        const char* keys;
        const char* stored;
    } cases[] = {
        {"ESC \"app\" SPACE ENTER", "\\APP\\"},      // the blank is refused; upper case
        {"ESC ENTER", "\\"},                         // nothing typed: the root
        {"ESC \"\\\\SRC\\\\\" ENTER", "\\SRC\\"},    // kept as typed
        {"END \"\\\\sub\" ENTER", "\\DEMO\\SUB\\"},  // on from the default
        {"ESC \"c:x\" ENTER", "\\CX\\"},             // the colon is refused
        {"ESC \"a\\\\b.dir\" ENTER", "\\A\\B.DIR\\"},
    };
    // A new run per case keeps one answer from becoming the default of the next.
    for (const auto& c : cases) {
        QuestionRun r(where, c.keys);
        EXPECT_EQ(r.compile(), -1) << c.keys << ": " << r.report();
        EXPECT_EQ(subdir(r), c.stored) << c.keys;
    }
}

// Calls the two functions directly, without keys or a screen. subdir_answer trims blanks,
// upper-cases and adds the outer backslashes but leaves bad names as they are; valid_subdir then
// judges that result. So A\\B keeps its empty middle part and is refused, as are TOOLONGNAME, 11
// characters where 8 fit, and A.LONG, 4 where 3 fit.
TEST(Subdir, StoredFormAndValidity) {
    struct Case {
        const char* typed;
        const char* stored;
        bool valid;
    } cases[] = {
        {"app", "\\APP\\", true},
        {"", "\\", true},
        {"\\", "\\", true},
        {"\\src\\", "\\SRC\\", true},
        {"  x  ", "\\X\\", true},
        {"a\\b\\c", "\\A\\B\\C\\", true},
        {"readme.", "\\README.\\", true},  // DOS reads NAME. as NAME
        {"TOOLONGNAME", "\\TOOLONGNAME\\", false},
        {"A.LONG", "\\A.LONG\\", false},
        {"A.B.C", "\\A.B.C\\", false},
        {"A\\\\B", "\\A\\\\B\\", false},
        {"..\\X", "\\..\\X\\", false},
        {"NUL", "\\NUL\\", false},
        {"A/B", "\\A/B\\", false},
    };
    for (const auto& c : cases) {
        std::string stored = statements::subdir_answer(c.typed);
        EXPECT_EQ(stored, c.stored) << c.typed;
        EXPECT_EQ(statements::valid_subdir(stored), c.valid) << c.typed;
    }
}

TEST(Subdir, DirectoryDosCannotMakeIsRefusedAndAskedAgain) {
    QuestionRun r(where, "ESC \"TOOLONGNAME\" ENTER x BKSP BKSP BKSP ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    auto screens = r.screens();
    ASSERT_GE(screens.size(), 3u);
    // Counted from the end: the last four screens are the waits answered by the three BKSP and the
    // final ENTER, so the message, dismissed with x, is the fifth from last.
    const std::string& message = screens[screens.size() - 2 - 3];
    EXPECT_TRUE(contains(message, "The subdirectory \\TOOLONGNAME\\ cannot be used:")) << message;
    EXPECT_TRUE(contains(message, "Press the [Esc] key to abort, any other key to continue..."));
    // The question comes back with the text typed; three characters fewer make it fit.
    EXPECT_EQ(subdir(r), "\\TOOLONGN\\");

    // ESC at the message ends the run with 0, and the refused a.b.c never reaches the variable,
    // which keeps its old value.
    QuestionRun esc(where, "ESC \"a.b.c\" ENTER ESC x");
    EXPECT_EQ(esc.compile(), 0);
    EXPECT_EQ(subdir(esc), "\\DEMO\\");
}

// The outer backslashes tell what wrote the variable last: an accepted answer is stored as
// \GAMES\FLY\, while @DEFAULT alone leaves GAMES\FLY.
TEST(Subdir, DefaultChangesTheVariableAtOnce) {
    std::string body = "@GETSUBDIR\n@DEFAULT = \"games\\\\fly\"\n@ENDSUBDIR\n";
    QuestionRun accepted(body, "ENTER");
    EXPECT_EQ(accepted.compile(), -1) << accepted.report();
    EXPECT_EQ(subdir(accepted), "\\GAMES\\FLY\\");

    // The first ESC only empties the field, so x replaces the default instead of extending it.
    QuestionRun other(body, "ESC x ENTER");
    EXPECT_EQ(other.compile(), -1) << other.report();
    EXPECT_EQ(subdir(other), "\\X\\");

    // Esc ends the run; the variable holds the default as written, upper-cased.
    QuestionRun esc(body, "ESC ESC x");
    EXPECT_EQ(esc.compile(), 0);
    EXPECT_TRUE(contains(esc.screens().back(), "Execution terminated."));
    EXPECT_EQ(subdir(esc), "GAMES\\FLY");
}

TEST(Subdir, PromptBecomesTheTitle) {
    QuestionRun r("@GETSUBDIR\n@PROMPT = \" Install the game in: \"\n@ENDSUBDIR\n", "ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_TRUE(contains(r.screens().at(0), " Install the game in: "));
    EXPECT_FALSE(contains(r.screens().at(0), "Please Enter The Subdirectory Name"));
}

// END and x turn the shown DOCS into DOCSX, and the answer goes to @DOCS in stored form. @SUBDIR
// must stay \DEMO\: a named target takes its place and is not set along with it.
TEST(Subdir, NamedDirVariableIsTheTarget) {
    QuestionRun r("@DEFINEVARS\n@DIR @DOCS = \"DOCS\"\n@ENDVARS\n@GETSUBDIR @DOCS\n@ENDSUBDIR\n", "END \"x\" ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(std::string(r.var("@DOCS")->text()), "\\DOCSX\\");
    EXPECT_EQ(subdir(r), "\\DEMO\\");

    // Any other name is part of the text: its value is shown.
    QuestionRun shown("@GETSUBDIR @NAME files\n@ENDSUBDIR\n", "ENTER");
    EXPECT_EQ(shown.compile(), -1) << shown.report();
    EXPECT_TRUE(contains(shown.screens().at(0), "Demo files"));
    EXPECT_EQ(subdir(shown), "\\DEMO\\");
}

TEST(Subdir, LocalWindowPlacesTheInputWindow) {
    QuestionRun r("@GETSUBDIR\n@LOCALWINDOW(15, 50)\n@ENDSUBDIR\n", "ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    // Row 15 + 1, from column 50 - 30 = 20: the frame's top edge above it.
    std::string screen = r.screens().at(0);
    EXPECT_TRUE(contains(region(screen, 15, 20, 15, 79), "Please Enter The Subdirectory Name")) << screen;
    EXPECT_TRUE(contains(region(screen, 16, 20, 16, 40), "\\DEMO")) << screen;
}

// The jump enters the block without passing its opening line, yet the question is still asked.
// Text before the label must be missing from the window.
TEST(Subdir, JumpToALabelInsideTheBlockAsksFromThere) {
    QuestionRun r("@GOTO INSIDE\n@GETSUBDIR\nSkipped text\nINSIDE:\nShown text\n@ENDSUBDIR\n", "ESC \"x\" ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    ASSERT_FALSE(r.screens().empty());
    EXPECT_TRUE(contains(r.screens()[0], "Shown text"));
    EXPECT_FALSE(contains(r.screens()[0], "Skipped text"));
    EXPECT_EQ(subdir(r), "\\X\\");
}

// @N is 1 after the first pass, below 2, so the script jumps back; after the second it is 2 and
// the loop ends. The first answer is stored as \A\, the second field shows \A, and END with b
// makes \AB\.
TEST(Subdir, AskedAgainWhenTheBlockRunsAgain) {
    QuestionRun r(
        "@DEFINEVARS\n@INTEGER @N\n@ENDVARS\nAGAIN:\n@GETSUBDIR\n@ENDSUBDIR\n@N = (@N + 1)\n"
        "@IF (@N < 2) @GOTO AGAIN @ENDIF\n",
        "ESC \"a\" ENTER END \"b\" ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(subdir(r), "\\AB\\");  // the second question started from the first answer
}

TEST(Subdir, GotoAndErrors) {
    // Leaving the block by @GOTO drops the question, so nothing waits and the key script can be
    // empty.
    QuestionRun jump("@GETSUBDIR\n@GOTO AFTER\n@ENDSUBDIR\nAFTER:\n", "");
    EXPECT_EQ(jump.compile(), -1) << jump.report();
    EXPECT_TRUE(jump.screens().empty());

    struct Case {
        const char* body;
        const char* report;
    } cases[] = {
        {"@GETSUBDIR\nText", "\"end of file\" was not expected"},
        {"@GETSUBDIR\n@ENDOUTDRIVE\n", "\"@ENDOUTDRIVE\" was not expected"},
        {"@GETSUBDIR\n@DEFAULT \"x\"\n@ENDSUBDIR\n", "\"=\" expected but not found"},
    };
    for (const auto& c : cases) {
        QuestionRun r(c.body);
        EXPECT_EQ(r.compile(), 0) << c.body;
        EXPECT_TRUE(contains(r.report(), c.report)) << r.report();
    }
}

}  // namespace
}  // namespace kaplore
