// @GetString and @GetInteger answered with scripted keys; the finish block with its text,
// @PAUSE, @EXECUTE and the local @GOTO rules.
#include <gtest/gtest.h>

#include <sstream>

#include "dos/machine.hpp"
#include "script/context.hpp"
#include "script/interpreter.hpp"
#include "script/reader.hpp"
#include "script_support.hpp"
#include "statements/finish.hpp"

using kaplore::testing::ScriptRun;
using kaplore::testing::with_project;

namespace {

// Runs short scripts whose questions are answered by a scripted list of keys, then checks the
// variables, the screen transcript or the error report. The question tests give the variable a
// value first, so that the input field opens with a default to accept, edit or clear. The finish
// tests go through run_with_finish, which compiles the script and, when that returns -1, runs its
// finish block as a second step. A different compile result is an exit code and skips the block.
std::string answered_text(const std::string& block, const std::string& keys) {
    // The doubled backslashes are halved twice, by C++ and by the script's string syntax, so the
    // variable holds C:\APP.
    ScriptRun sr(with_project("@TXT = \"C:\\\\APP\"\n" + block), keys);
    EXPECT_EQ(sr.compile(), -1) << block << "\n" << sr.report();
    // The text belongs to sr's record; the returned string copies it before sr is destroyed.
    return sr.var("@TXT")->text();
}

// Presets @NUM to 5, so the field opens holding "5" and a key list must start with BKSP to replace
// it. "BKSP 1 2 x ENTER" thus leaves 12.
int32_t answered_number(const std::string& keys) {
    ScriptRun sr(with_project("@NUM = 5\n@GETINTEGER @NUM\nHow many?\n@ENDINTEGER"), keys);
    EXPECT_EQ(sr.compile(), -1) << keys << "\n" << sr.report();
    return sr.var("@NUM")->int_value;
}

// Compiles up to @FINISH, then runs the finish block as the run driver does.
int run_with_finish(ScriptRun& sr) {
    auto& machine = *sr.machine.machine;
    // Gives the reader a way to open the script again. The callback holds the machine by
    // reference, so it must not outlive sr.
    sr.run->reader->open_data = [&machine](kaplore::script::ScriptContext&, const char*) {
        // Stays -1 unless the open call stores a descriptor.
        int fd = -1;
        machine.open("C:\\KAPLORE.DAT", kaplore::dos::open_mode::read, fd);
        return fd;
    };
    int code = sr.compile();
    // Anything but -1 means the run ended while compiling, so there is no block to run.
    if (code != -1) return code;
    try {
        return kaplore::statements::run_finish_block(*sr.run, *sr.run->ctx);
    } catch (const kaplore::run::RunEnded& end) {
        // A run that ends inside the block reports its exit code through the exception, so callers
        // see one kind of result.
        return end.exit_code;
    } catch (const kaplore::dos::KeysExhausted&) {
        // Differs from the 0 the callers expect, so a block that waits for more keys than the test
        // supplied fails its check.
        return -3;
    }
}

}  // namespace

// The block's @DEFAULT replaces the variable's own value in the field, and four BKSP remove the
// four letters of "demo". In the conditional form only the branch taken sets the default.
TEST(GetString, DefaultKeptDefaultSetAndClearedField) {
    EXPECT_EQ(answered_text("@GETSTRING @TXT\nWhere to?\n@ENDSTRING", "ENTER"), "C:\\APP");
    EXPECT_EQ(answered_text("@GETQSTRING @TXT @DEFAULT = \"demo\" @ENDSTRING", "ENTER"), "demo");
    EXPECT_EQ(answered_text("@GETSTRING @TXT @DEFAULT = \"demo\" @ENDSTRING", "BKSP BKSP BKSP BKSP ENTER"), "");
    EXPECT_EQ(
        answered_text("@GETSTRING @TXT @IF (1 == 2) @DEFAULT = \"one\" @ELSE @DEFAULT = \"two\" @ENDIF @ENDSTRING",
                      "ENTER"),
        "two");
}

TEST(GetString, TextPromptAndGoto) {
    ScriptRun sr(with_project("@GETSTRING @TXT\nExplaining text\n@PROMPT = \"Target\"\n@ENDSTRING"), "ENTER");
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    EXPECT_NE(sr.transcript().find("Explaining text"), std::string::npos);
    EXPECT_NE(sr.transcript().find("Target"), std::string::npos);

    // The jump leaves the block before its question: the variable keeps its value.
    ScriptRun jump(with_project("@TXT = \"kept\"\n@GETSTRING @TXT\n@GOTO DONE\n@ENDSTRING\n@NUM = 1\nDONE:\n"), "ESC");
    jump.compile();
    EXPECT_EQ(jump.var("@TXT")->text(), std::string("kept"));
    // Still 0, because the jump also passes over the assignment that follows the block.
    EXPECT_EQ(jump.var("@NUM")->int_value, 0);
    // The prompt text is absent, so the question was not drawn before the jump.
    EXPECT_EQ(jump.transcript().find("Enter Text"), std::string::npos);
}

namespace {

// The screen row of the first transcript line holding `text` (the transcript's first line is
// its "--- screen" header).
int transcript_row(const std::string& transcript, const std::string& text) {
    std::istringstream lines(transcript);
    std::string line;
    // Counting starts at -1 so that the header line takes that number and the first screen line is
    // row 0.
    for (int row = -1; std::getline(lines, line); ++row)
        if (line.find(text) != std::string::npos) return row;
    return -100;
}

}  // namespace

// Runs the same question with and without a window and compares the rows, so the test does not
// depend on the exact layout. The window at row 18 must push the prompt more than 8 rows lower.
TEST(GetString, LocalWindowPlacesTheQuestion) {
    ScriptRun placed(with_project("@GETSTRING @TXT @LOCALWINDOW(18, 40) @PROMPT = \"Where\" @ENDSTRING"), "ENTER");
    ScriptRun plain(with_project("@GETSTRING @TXT @PROMPT = \"Where\" @ENDSTRING"), "ENTER");
    EXPECT_EQ(placed.compile(), -1) << placed.report();
    EXPECT_EQ(plain.compile(), -1) << plain.report();
    EXPECT_GT(transcript_row(placed.transcript(), "Where"), transcript_row(plain.transcript(), "Where") + 8);
}

// Covers a name without its "@", a variable of the wrong type, a missing "=" and a block that is
// not closed, which is reported when the file ends.
TEST(GetString, ErrorsOfTheBlock) {
    struct Case {
        const char *script, *report;
    } cases[] = {
        {"@GETSTRING TXT @ENDSTRING", "\"a string variable name\" expected but not found"},
        {"@GETINTEGER @TXT @ENDINTEGER", "\"@TXT\" was not expected"},
        {"@GETSTRING @TXT @PROMPT \"x\" @ENDSTRING", "\"=\" expected but not found"},
        {"@GETSTRING @TXT text", "\"end of file\" was not expected"},
    };
    for (const Case& c : cases) {
        ScriptRun sr(with_project(c.script));
        // The result is left unchecked because these scripts are meant to fail; the report carries
        // the verdict.
        sr.compile();
        EXPECT_NE(sr.report().find(c.report), std::string::npos) << c.script << "\n" << sr.report();
    }
}

// A letter typed into the number field is ignored, and an emptied field reads as 0 rather than
// falling back to the old 5.
TEST(GetInteger, DefaultTypedAndCleared) {
    EXPECT_EQ(answered_number("ENTER"), 5);
    EXPECT_EQ(answered_number("BKSP 1 2 x ENTER"), 12);
    EXPECT_EQ(answered_number("BKSP ENTER"), 0);
}

TEST(GetInteger, EscEndsTheInstallation) {
    ScriptRun sr(with_project("@GETINTEGER @NUM @ENDINTEGER"), "BKSP ESC ENTER ENTER");
    sr.compile();
    EXPECT_NE(sr.transcript().find("Execution terminated."), std::string::npos);
}

// The text runs straight into @PAUSE without a line end, so the line break found between the two
// must come from @PAUSE itself.
TEST(FinishBlock, TextThenPauseOnANewLine) {
    ScriptRun sr(with_project("@FINISH\nAll done.@PAUSE\nBye@ENDFINISH\n"), "ENTER");
    EXPECT_EQ(run_with_finish(sr), 0);
    std::string transcript = sr.transcript();
    std::size_t text = transcript.find("All done.");
    // Fatal, because substr below throws when its start is npos.
    ASSERT_NE(text, std::string::npos) << transcript;
    std::size_t prompt = transcript.find("Press any key to continue ...", text);
    ASSERT_NE(prompt, std::string::npos) << transcript;
    EXPECT_NE(transcript.substr(text, prompt - text).find('\n'), std::string::npos);
}

// The block's jumps are local. A label defined before the block is refused as an exit, one past
// @ENDFINISH counts as no destination, and an unknown one is reported by name.
TEST(FinishBlock, LocalGotoRules) {
    struct Case {
        const char *script, *report;
    } cases[] = {
        {"OUTSIDE:\n@FINISH\n@GOTO OUTSIDE\n@ENDFINISH\n", "Cannot use @Goto to exit the @Finish block"},
        {"@FINISH\n@GOTO LATER\n@ENDFINISH\nLATER:\n", "No destination for local @Goto inside @Finish block"},
        {"@FINISH\n@GOTO NOWHERE\n", "@Goto() label \"NOWHERE\" not found"},
        {"@FINISH\ntext\n", "\"end of file\" was not expected"},
        {"@FINISH\n@EXECUTE \"PROG\", 5\n@ENDFINISH\n", "\"an operating system command string\" expected"},
    };
    for (const Case& c : cases) {
        ScriptRun sr(with_project(c.script));
        run_with_finish(sr);
        EXPECT_NE(sr.report().find(c.report), std::string::npos) << c.script << "\n" << sr.report();
    }
}

TEST(FinishBlock, LocalGotoJumpsInsideTheBlock) {
    ScriptRun sr(with_project("@FINISH\n@GOTO SKIP\nnot shown\nSKIP:\nshown@PAUSE\n@ENDFINISH\n"), "ENTER");
    EXPECT_EQ(run_with_finish(sr), 0) << sr.report();
    EXPECT_NE(sr.transcript().find("shown"), std::string::npos);
    // "not shown" contains "shown", so the check above would pass on the skipped text alone; this
    // one proves the jump.
    EXPECT_EQ(sr.transcript().find("not shown"), std::string::npos);
}

// Refusing to start a program does not end the block: it shows a message, goes on to the text
// after it and returns 0.
TEST(FinishBlock, RefusedExecuteGoesOn) {
    ScriptRun sr(with_project("@FINISH\n@EXECUTE(\"EDIT C:\\\\AUTOEXEC.BAT\")\nafter@PAUSE\n@ENDFINISH\n"),
                 "ENTER ENTER");
    EXPECT_EQ(run_with_finish(sr), 0) << sr.report();
    std::string transcript = sr.transcript();
    EXPECT_EQ(transcript.find("File not found"), std::string::npos) << transcript;  // no hardware error
    EXPECT_NE(transcript.find("Unable to execute @Execute command"), std::string::npos);
    EXPECT_NE(transcript.find("after"), std::string::npos);
}

// The block works on a copy of the context that borrows its records: what the block changes in
// them is the run's when the block ends, whether it returns or the run ends inside it.
TEST(FinishBlock, TheBorrowedRecordsComeBackToTheRun) {
    // The first ending closes the block normally; the second ends the run inside it through a
    // missing label. Both must leave the same state behind.
    for (const char* end : {"@ENDFINISH\n", "@GOTO NOWHERE\n@ENDFINISH\n"}) {
        // The group is set before the block and cleared inside it, so an empty list afterwards
        // shows that the block's change reached the run's context.
        ScriptRun sr(
            with_project(std::string("@SETGROUP(A)\n@FINISH\n@CLEARGROUP(A)@SETOPTION(3)@GOTO LATER\nLATER:\n") + end),
            "ESC");
        EXPECT_EQ(run_with_finish(sr), 0) << sr.report();
        auto& ctx = *sr.run->ctx;
        EXPECT_FALSE(ctx.groups) << end;  // released by the block, not held twice
        ASSERT_TRUE(ctx.options) << end;
        EXPECT_EQ(ctx.options->number, 3) << end;
        EXPECT_NE(sr.var("LABEL_LATER"), nullptr) << end;  // defined by the block's @GOTO
        EXPECT_NE(sr.var("@NAME"), nullptr) << end;
    }
}

// Compiling must still return -1 here; running the absent block then gives 0.
TEST(FinishBlock, NoFinishMeansNothingToRun) {
    ScriptRun sr(with_project(""));
    EXPECT_EQ(run_with_finish(sr), 0);
}

TEST(DisplayMode, ValuesShownInABlockBody) {
    // Inside a block body, values print as text: a directory gains its leading backslash and upper
    // case, "@@" prints one "@", and @SETGROUP runs without printing anything.
    ScriptRun sr(with_project("@DEFINEVARS\n@DIR @GAMES = \"games\"\n@DRIVE @DV = C\n@ENDVARS\n@NUM = -5\n"
                              "@GETSTRING @TXT\n<@NUM|@GAMES|@DV|@@|42|\"q\"|word|@SETGROUP(B)>\n@ENDSTRING"),
                 "ENTER");
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    EXPECT_NE(sr.transcript().find("<-5|\\GAMES|C|@|42|\"q\"|word|>"), std::string::npos) << sr.transcript();
    // The statement inside the text took effect as well as staying off the screen.
    EXPECT_STREQ(sr.run->ctx->groups.get(), "B");

    // The same kind of bare word is an error outside a block, where the script expects statements.
    ScriptRun word(with_project("hello"));
    word.compile();
    EXPECT_NE(word.report().find("\"hello\" was not expected"), std::string::npos) << word.report();
}
