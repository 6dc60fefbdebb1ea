// The statement loop: first statement, project block, labels and jumps, @CHAIN, @DISPLAY,
// @FINISH, the final drive checks, and the reports with their line numbers and exit codes.
#include <gtest/gtest.h>

#include <string>

#include "run/run.hpp"
#include "script/context.hpp"
#include "script/interpreter.hpp"
#include "script/tokenizer.hpp"
#include "script/variables.hpp"
#include "support/script_run.hpp"

namespace kaplore {
namespace {

using testing::minimal_project;
using testing::ScriptRun;

constexpr const char* counter = "@DEFINEVARS\n@INTEGER @N\n@ENDVARS\n";  // lines 7 to 9

struct Script : ScriptRun {
    // The body is passed on without an added newline, so a test can end the script in the middle
    // of a line. The default key closes the error window; a script that stops at a prompt needs
    // its own keys.
    explicit Script(const std::string& body, const std::string& keys = "ESC",
                    void (*adjust)(dos::MachineConfig&, const testing::TempDir&) = nullptr)
        : ScriptRun(std::string(minimal_project) + counter + body, keys, adjust) {}
    int32_t n() const { return var("@N")->int_value; }
};

// The text goes to ScriptRun directly, because the Script wrapper would put a valid project block
// in front of it.
TEST(Interpreter, FirstStatementMustDefineTheProject) {
    ScriptRun r("@DEFINEVARS\n@ENDVARS\n");
    EXPECT_EQ(r.compile(), 0);
    EXPECT_EQ(r.report(), "Line: 1 Syntax Error: \n\"@DEFINEPROJECT\" expected but not found");
    // The report is shown in the error window while the run waits for Esc.
    EXPECT_NE(r.transcript().find("Line: 1 Syntax Error:"), std::string::npos);
}

// The end of the block checks its settings in a fixed order and names the first one missing:
// @OUTDRIVE, @SUBDIR, @NAME, @VERSION. Each row supplies just enough to move on to the next check;
// the first one also lacks @SUBDIR and @VERSION, yet only @OUTDRIVE is named.
TEST(Interpreter, ProjectBlockEndChecks) {
    struct Case {
        const char* project;
        const char* missing;
    } cases[] = {
        {"@DEFINEPROJECT\n@NAME = \"x\"\n@ENDPROJECT\n", "@OUTDRIVE"},
        {"@DEFINEPROJECT\n@OUTDRIVE = C\n@ENDPROJECT\n", "@SUBDIR"},
        {"@DEFINEPROJECT\n@OUTDRIVE = C\n@SUBDIR = \"X\"\n@ENDPROJECT\n", "@NAME"},
        {"@DEFINEPROJECT\n@OUTDRIVE = C\n@SUBDIR = \"X\"\n@NAME = \"n\"\n@ENDPROJECT\n", "@VERSION"},
    };
    for (const auto& c : cases) {
        ScriptRun r(c.project);
        EXPECT_EQ(r.compile(), 0) << c.project;
        EXPECT_NE(r.report().find(std::string("\"") + c.missing + "\" expected but not found"), std::string::npos)
            << r.report();
    }
}

// Group letters are stored in upper case in the order written, and 2K becomes 2 * 1024 = 2048. The
// flags are compared for equality, so a switch that set an extra flag would fail here.
TEST(Interpreter, ProjectBlockSwitches) {
    ScriptRun r(
        "@DEFINEPROJECT\n@GROUP = \"cab\"\n@VERIFY\n@TERSE\n@REQUIRES 2K\n@NAME = \"n\"\n@VERSION = \"v\"\n"
        "@OUTDRIVE = C\n@SUBDIR = \"X\"\n@ENDPROJECT\n");
    EXPECT_EQ(r.compile(), -1) << r.report();
    auto& ctx = *r.run->ctx;
    EXPECT_STREQ(ctx.groups.get(), "CAB");
    EXPECT_EQ(ctx.flags, script::ctx_flags::verify | script::ctx_flags::terse);
    EXPECT_EQ(ctx.required_space, 2048);

    // @REQUIRES takes a keyword as well as a size. With @HARDDISK it sets two variables, one of
    // which has a name without the leading @.
    ScriptRun hard(
        "@DEFINEPROJECT\n@REQUIRES @HARDDISK\n@NAME = \"n\"\n@VERSION = \"v\"\n"
        "@OUTDRIVE = C\n@SUBDIR = \"X\"\n@ENDPROJECT\n");
    EXPECT_EQ(hard.compile(), -1) << hard.report();
    EXPECT_EQ(hard.var("REQUIRES_HARDDISK")->int_value, 1);
    EXPECT_EQ(hard.var("@ASSUMEHARDDISK")->int_value, 1);
}

TEST(Interpreter, UnknownStatementsAreSyntaxErrors) {
    struct Case {
        std::string body;
        std::string report;
    } cases[] = {
        {"HELLO\n", "Line: 10 Syntax Error: \n\"HELLO\" was not expected"},
        {"\n\n@ENDDISK\n", "Line: 12 Syntax Error: \n\"@ENDDISK\" was not expected"},
        {"@DESC\n", "Line: 10 Syntax Error: \n\"@DESC\" was not expected"},
        {std::string(150, 'W') + "\n", "Line: 10 Syntax Error: \n\"" + std::string(150, 'W') + "\" was not expected"},
    };
    for (const auto& c : cases) {
        Script r(c.body);
        EXPECT_EQ(r.compile(), 0) << c.body;
        EXPECT_EQ(r.report(), c.report);
    }
}

TEST(Interpreter, BlockWithoutHandlerIsReportedUnavailable) {
    Script r("@GETGROUPS\n");
    ASSERT_EQ(r.open(), -1);
    // Handlers are looked up by token number, and a null entry is turned into a report instead of
    // being called. The table belongs to the opened run, so the entry can be cleared only between
    // open and compile_opened.
    r.run->interp->handlers[script::tok::getgroups] = nullptr;
    EXPECT_EQ(r.compile_opened(), 0);
    EXPECT_EQ(r.report(), "@GETGROUPS is not available in this build");
}

// The jump is taken while @N is 1 and 2; at 3 the condition fails and the script runs out.
TEST(Interpreter, BackwardJump) {
    Script r("AGAIN:\n@N = (@N + 1)\n@IF (@N < 3) @GOTO AGAIN @ENDIF\n");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(r.n(), 3);
}

TEST(Interpreter, JumpsWorkWithDosLineEnds) {
    std::string text = std::string(minimal_project) + counter +
                       "@GOTO SKIP\n@N = 50\nAGAIN:\n@N = (@N + 1)\nSKIP:\n@IF (@N < 3) @GOTO AGAIN @ENDIF\n";
    std::string dos;
    for (char c : text) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ScriptRun r(dos);
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(r.var("@N")->int_value, 3);
    EXPECT_EQ(r.var("LABEL_AGAIN")->label_line, 12u);
}

// The label is read while the previous statement is still looking for its "=". It must
// nevertheless be recorded with its own line, 11, and be a working target: @N counts 1, 2, 3, 4.
TEST(Interpreter, LabelAfterALookAheadAcrossLines) {
    // The statement @N looks past its line end for "=", then the label follows.
    Script r("@N\nL1:\n@N = (@N + 1)\n@IF (@N < 4) @GOTO L1 @ENDIF\n");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(r.n(), 4);
    EXPECT_EQ(r.var("LABEL_L1")->label_line, 11u);
}

// Labels passed during a forward skip are recorded although the statements around them do not run.
// Without that, the later jump back to MID would search onward to the end of the script and fail.
TEST(Interpreter, ForwardJumpSkipsButDefinesLabels) {
    Script r("@GOTO SKIP\n@N = 5\nMID:\n@N = 6\nSKIP:\n@N = (@N + 1)\n@IF (@N < 3) @GOTO MID @ENDIF\n");
    EXPECT_EQ(r.compile(), -1) << r.report();
    // Forward to SKIP (1), then back to MID: 6, then + 1.
    EXPECT_EQ(r.n(), 7);
    EXPECT_NE(r.var("LABEL_MID"), nullptr);
    EXPECT_EQ(r.var("LABEL_MID")->type, vars::type_label);
    EXPECT_EQ(r.var("LABEL_MID")->label_line, 12u);
}

// A repeated label is accepted without a report and does not replace the first. If the second
// TWICE won, the jump from LATER would only add tens, and @N would go 1, 11, 21 instead of ending
// at 23.
TEST(Interpreter, FirstLabelDefinitionWins) {
    Script r(
        "TWICE:\n@N = (@N + 1)\n@IF (@N == 1) @GOTO LATER @ENDIF\nTWICE:\n@N = (@N + 10)\nLATER:\n"
        "@IF (@N < 20) @GOTO TWICE @ENDIF\n");
    EXPECT_EQ(r.compile(), -1) << r.report();
    // 1, forward to LATER, back to the first TWICE: 2, 12, LATER, 12 < 20: 13, 23.
    EXPECT_EQ(r.n(), 23);
}

// The jump passes over @DEFINEVARS, so that statement is never executed in the normal way. The
// label is known to lie inside the block, and landing on it starts the block's handler, which then
// reads on from @INTEGER @B. @A was skipped and stays undefined.
TEST(Interpreter, JumpIntoABlockStartsItsHandler) {
    Script r("@GOTO INSIDE\n@DEFINEVARS\n@INTEGER @A\nINSIDE:\n@INTEGER @B\n@ENDVARS\n");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(r.var("@A"), nullptr);
    EXPECT_NE(r.var("@B"), nullptr);
    EXPECT_EQ(r.var("LABEL_INSIDE")->byte_value, 121);
}

// A pending jump makes the declaration block return before its @ENDVARS. What it had declared so
// far remains, so @A exists, while @B is passed over during the search for OUT.
TEST(Interpreter, JumpOutOfDeclarations) {
    Script r("@DEFINEVARS\n@INTEGER @A\n@GOTO OUT\n@INTEGER @B\n@ENDVARS\nOUT:\n@N = 1\n");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_NE(r.var("@A"), nullptr);
    EXPECT_EQ(r.var("@B"), nullptr);
    EXPECT_EQ(r.n(), 1);
}

// A forward search still checks block structure, so the unmatched @ENDDISK is reported before the
// missing label is. A search that reaches the end names the label in upper case and gives no line
// number.
TEST(Interpreter, JumpErrors) {
    Script stray("@GOTO NOWHERE\n@ENDDISK\n");
    EXPECT_EQ(stray.compile(), 0);
    EXPECT_EQ(stray.report(), "Line: 11 Syntax Error: \n\"@ENDDISK\" was not expected");
    Script missing("@GOTO nowhere\n@N = 1\n");
    EXPECT_EQ(missing.compile(), 0);
    EXPECT_EQ(missing.report(), "@Goto() label \"NOWHERE\" not found");
    Script bare("@GOTO");
    EXPECT_EQ(bare.compile(), 0);
    EXPECT_NE(bare.report().find("Syntax Error"), std::string::npos);
}

// The first script leaves @N at 1 and the second adds 100, so the variable survives the change of
// script. The label OLD does not, and the jump to it fails. The doubled backslashes are needed
// twice, once for C++ and once for the script's own escapes.
TEST(Interpreter, ChainForgetsLabelsAndKeepsVariables) {
    Script r("OLD:\n@N = (@N + 1)\n@IF (@N == 1) @CHAIN(\"Disk 2\", \"C:\\\\NEXT.DAT\") @ENDIF\n");
    r.write_file("NEXT.DAT", "@N = (@N + 100)\n@GOTO OLD\n");
    EXPECT_EQ(r.compile(), 0);
    EXPECT_EQ(r.n(), 101);
    EXPECT_EQ(r.report(), "@Goto() label \"OLD\" not found");
    EXPECT_STREQ(r.run->interp->disk_label.c_str(), "Disk 2");
}

// The third argument acts as a jump in the new script: @N = 1 is skipped, and 0 + 10 gives 10.
// @CHAIN does not return, so the 99 is never stored.
TEST(Interpreter, ChainToAStartLabel) {
    Script r("@CHAIN(\"d\", \"C:\\\\NEXT.DAT\", \"START\")\n@N = 99\n");
    r.write_file("NEXT.DAT", "@N = 1\nSTART:\n@N = (@N + 10)\n");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(r.n(), 10);
}

// In display text "@!" ends a variable name without printing anything, which lets the exclamation
// mark of "@NAME@!" vanish, and "@@" prints one @. The hidden @IF block leaves the spaces on both
// sides of it, hence the two blanks before "shown". The ENTER key answers @PAUSE.
TEST(Interpreter, DisplayShowsTextAndValues) {
    Script r("@DISPLAY\nHello @NAME@!, @N items @@ 'x' @IF (0) hidden @ENDIF shown\n@PAUSE\n@ENDDISPLAY\n", "ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    std::string screen = r.transcript();
    EXPECT_NE(screen.find("Hello Demo, 0 items @ 'x'  shown"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("hidden"), std::string::npos);

    // Without @ENDDISPLAY the text runs to the end of the script, which is an error on the line
    // where the text stops.
    Script open("@DISPLAY\ntext");
    EXPECT_EQ(open.compile(), 0);
    EXPECT_EQ(open.report(), "Line: 11 Syntax Error: \n\"end of file\" was not expected");
}

// @FINISH stops the statement loop and gives up the script's descriptor, but the run still counts
// as successful and finish_pending stays set.
TEST(Interpreter, FinishClosesTheScript) {
    Script r("@N = 1\n@FINISH\n@N = 2\n");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(r.n(), 1);
    EXPECT_EQ(r.run->interp->finish_pending, 1);
    EXPECT_EQ(r.run->interp->script_fd, -1);
}

// Passed as the adjust argument, so the drive is changed in the configuration before the run
// starts. The drive gets one medium, backed by a subdirectory of the test's temporary directory.
void floppy_a(dos::MachineConfig& config, const testing::TempDir& dir) {
    config.drives[0].kind = dos::DriveKind::floppy;
    config.drives[0].media = {dir.subdir("a").string()};
    config.drives[0].inserted = 0;
}

TEST(Interpreter, OutputDriveChecks) {
    ScriptRun same(std::string(minimal_project) + "@OUTDRIVE = A\n", "ESC", floppy_a);
    ASSERT_EQ(same.open(), -1);
    // The input drive is set by hand after open, when its variable exists, and before the
    // statements run, so that the comparison with @OUTDRIVE sees A on both sides.
    same.run->ctx->indrive_var->byte_value = 'A';
    EXPECT_EQ(same.compile_opened(), 0);
    EXPECT_EQ(same.report(), "The output drive cannot be the same as the input drive");

    ScriptRun fixed(std::string(minimal_project) + "@OUTDRIVE = C\n", "ESC", floppy_a);
    EXPECT_EQ(fixed.compile(), -1) << fixed.report();
}

// @RETURNVALUE sets the code a later fatal report ends with; without it the same error would
// return 0.
TEST(Interpreter, ExitCodeOfAFatalReport) {
    Script r("@RETURNVALUE(3)\n@N = (1 / 0)\n");
    EXPECT_EQ(r.compile(), 3);
    EXPECT_EQ(r.report(), "attempted division by zero");
}

}  // namespace
}  // namespace kaplore

namespace kaplore {
namespace {

// A stand-in disk block: reads to @ENDDISK and counts the blocks.
int disk_blocks = 0;
// Called with @DEFINEDISK already read. It also consumes @ENDDISK, so the statement loop carries
// on behind the block. The loop has no other exit, so each script that reaches this handler needs
// an @ENDDISK.
void count_disk_block(script::Cursor& at) {
    ++disk_blocks;
    while (at.tokens().get_token(at) != script::tok::enddisk) {
    }
}

// The script is opened here because the handler table can be changed only on an opened run; tests
// therefore go on with compile_opened. The counter is global and is reset so that one test does
// not see the blocks of another.
struct DiskScript : testing::ScriptRun {
    explicit DiskScript(const std::string& text) : ScriptRun(text) {
        EXPECT_EQ(open(), -1);
        run->interp->handlers[script::tok::definedisk] = count_disk_block;
        disk_blocks = 0;
    }
};

// The jump leaves the project block before its end checks, which is how a script gets to a disk
// block without an output drive. The drive is checked before the handler is called, so the count
// stays 0.
TEST(Interpreter, DiskBlocksNeedAnOutputDrive) {
    DiskScript r("@DEFINEPROJECT\n@GOTO PAST\n@ENDPROJECT\nPAST:\n@DEFINEDISK\n@ENDDISK\n");
    EXPECT_EQ(r.compile_opened(), 0);
    EXPECT_EQ(r.report(), "The output drive letter was not specified");
    EXPECT_EQ(disk_blocks, 0);
}

TEST(Interpreter, ImmediateModeShowsTheNoticeOnce) {
    DiskScript r(std::string(testing::minimal_project) +
                 "@IMMEDIATE = 1\n@DEFINEDISK\n@ENDDISK\n@DEFINEDISK\n@ENDDISK\n");
    EXPECT_EQ(r.compile_opened(), -1) << r.report();
    EXPECT_EQ(disk_blocks, 2);
    EXPECT_TRUE(r.run->interp->notice_shown);
    EXPECT_NE(r.screen().find("Installing Demo - Please Wait . . ."), std::string::npos) << r.screen();
}

// A true result means that the next @DEFINEDISK was found. Its token has been consumed but its
// handler has not been called, so the count is still 0 and the next token is @ENDDISK.
TEST(Interpreter, ResumeStatementsStopsAtTheNextDisk) {
    DiskScript r(std::string(testing::minimal_project) + "@DEFINEDISK\n@ENDDISK\n");
    script::Cursor at{*r.run, r.fd, *r.run->ctx};
    script::Tokenizer& tokens = at.tokens();
    // Read the project block as compile would, then resume after it.
    EXPECT_EQ(tokens.get_token(at), script::tok::defineproject);
    script::project_block(at);
    EXPECT_TRUE(script::resume_statements(at));
    EXPECT_EQ(disk_blocks, 0);
    EXPECT_EQ(tokens.get_token(at), script::tok::enddisk);
}

}  // namespace
}  // namespace kaplore

namespace kaplore {
namespace {

// NEXT has neither drive nor extension; @SCRIPTFILE shows both filled in. The third line of
// DISK.ID matches the label asked for, so the right disk is found. @N is 1 before the change of
// script and 2 after it.
TEST(Interpreter, ChainAsksForTheDiskOfAPathWithoutDrive) {
    testing::ScriptRun r(std::string(testing::minimal_project) +
                         "@DEFINEVARS\n@INTEGER @N\n@ENDVARS\n"
                         "@N = 1\n@CHAIN(\"Disk 2\", \"NEXT\")\n");
    r.write_file("DISK.ID", "Demo\r\n1.0\r\nDisk 2\r\n");
    r.write_file("NEXT.DAT", "@N = (@N + 1)\n");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(r.var("@N")->int_value, 2);
    EXPECT_STREQ(r.run->interp->disk_label.c_str(), "Disk 2");
    EXPECT_STREQ(r.var("@SCRIPTFILE")->text(), "C:\\NEXT.DAT");
}

// With no @CHAIN to supply a label, it is taken from the third line of DISK.ID.
TEST(Interpreter, DiskLabelComesFromDiskId) {
    testing::ScriptRun r(testing::minimal_project);
    r.write_file("DISK.ID", "Demo\r\n1.0\r\nDisk 1\r\n");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_STREQ(r.run->interp->disk_label.c_str(), "Disk 1");
}

}  // namespace
}  // namespace kaplore
