// Machine, environment, program, screen and selection built-ins called from scripts.
#include <gtest/gtest.h>

#include <fstream>

#include "dos/machine.hpp"
#include "script/context.hpp"
#include "script/expr.hpp"
#include "script/selections.hpp"
#include "script/reader.hpp"
#include "script_support.hpp"

using kaplore::testing::ScriptRun;
using kaplore::testing::with_project;
namespace fs = std::filesystem;

namespace {

// Runs scripts that act on the machine around them and checks the outcome outside the script:
// screen cells, the context's selections, exit codes, and files on the host. The emulated drive C
// is the folder c in the test's temporary directory, so a file made by a started program can be
// read back from there. Starting programs needs the host_programs setting, and scripts that do so
// also need reopen_from_c before compiling.
std::string cells(const ScriptRun& sr, int row, int col, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text.push_back(char(sr.machine.machine->video().at(row, col + i).ch));
    return text;
}

// @SYSTEM closes and reopens the script, as the run's own open_data does.
void reopen_from_c(ScriptRun& sr) {
    auto& machine = *sr.machine.machine;
    // Has to be in place before compile, because the script reads on through the descriptor this
    // returns.
    sr.run->reader->open_data = [&machine](kaplore::script::ScriptContext&, const char*) {
        int fd = -1;
        machine.open("C:\\KAPLORE.DAT", kaplore::dos::open_mode::read, fd);
        return fd;
    };
}

// Lets a script start real programs on the host; without this setting they are refused and give
// -1.
void host_programs(kaplore::dos::MachineConfig& config, const kaplore::testing::TempDir&) {
    config.programs = kaplore::dos::ProgramPolicy::host;
}

// Reads the bytes unchanged, so line ends can be compared; a missing file gives an empty string.
std::string host_file(const ScriptRun& sr, const std::string& name) {
    std::ifstream in(sr.machine.dir.path() / "c" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(PortBuiltins, TablesAndRange) {
    // Packs two results into one integer, the LPT port in the upper 16 bits and the COM port in
    // the lower. Port numbers count from 1.
    ScriptRun sr(with_project("@NUM = (@LPT(1) * 65536 + @COM(2))"));
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    EXPECT_EQ(sr.var("@NUM")->int_value, 0x378 * 65536 + 0x2F8);

    ScriptRun bad(with_project("@NUM = @LPT(5)"));
    bad.compile();
    EXPECT_NE(bad.report().find("Parameter to @LPT() out of range"), std::string::npos) << bad.report();
}

TEST(ScreenBuiltins, MoveccstrCentresOnTheColumn) {
    ScriptRun sr(with_project(
        "@MOVECCSTR(10, 39, 7, \"0123456789\")\n@MOVECSTR(2, 0, 7, \"left\")\n@MOVECSTR(3, 77, 7, \"edge\")"));
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    // Script coordinates are one less than the screen's, so row 10 lands on 11. Ten characters
    // centred on 39 start at 34, which is screen column 35.
    EXPECT_EQ(cells(sr, 11, 35, 10), "0123456789");
    EXPECT_EQ(cells(sr, 3, 1, 4), "left");
    EXPECT_EQ(cells(sr, 4, 74, 4), "edge");  // held inside column 78
}

// Row 22 and column 77 are the last accepted, so the failing cases start one step beyond them and
// one below zero.
TEST(ScreenBuiltins, MoveBounds) {
    ScriptRun ok(with_project("@MOVE(22, 77, \"X\")"));
    EXPECT_EQ(ok.compile(), -1) << ok.report();
    EXPECT_EQ(cells(ok, 23, 78, 1), "X");

    struct Case {
        const char *statement, *report;
    } cases[] = {
        {"@MOVE(23, 0)", "Row argument to @MOVE() too high"},
        {"@MOVE(-1, 0)", "Row argument to @MOVE() too low"},
        {"@MOVE(0, 78)", "Column argument to @MOVE() too high"},
        {"@MOVECSTR(1, 1)", "String argument not specified to @MOVECSTR"},
        {"@LOCALWINDOW(0, 5)", "Coordinates for @LocalWindow() out of bounds"},
    };
    for (const Case& c : cases) {
        ScriptRun sr(with_project(c.statement));
        sr.compile();
        EXPECT_NE(sr.report().find(c.report), std::string::npos) << c.statement << "\n" << sr.report();
    }
}

// Group names are upper-cased when set and when cleared: "b" is removed by "B", leaving "C".
// Clearing option 3 leaves option 4 selected.
TEST(SelectionBuiltins, GroupsAndOptions) {
    ScriptRun sr(
        with_project("@SETGROUP(b)\n@SETGROUP(C)\n@CLEARGROUP(B)\n@SETOPTION(3)\n@SETOPTION(4)\n"
                     "@CLEAROPTION(3)\n"));
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    auto& ctx = *sr.run->ctx;
    EXPECT_STREQ(ctx.groups.get(), "C");
    EXPECT_FALSE(kaplore::script::option_selected(ctx, 3));
    EXPECT_TRUE(kaplore::script::option_selected(ctx, 4));

    ScriptRun flushed(with_project("@SETGROUP(A)\n@SETOPTION(1)\n@FLUSHGROUPS()\n@FLUSHOPTIONS\n"));
    EXPECT_EQ(flushed.compile(), -1) << flushed.report();
    // Flushing leaves null rather than an empty list; it works with and without parentheses.
    EXPECT_FALSE(flushed.run->ctx->groups);
    EXPECT_FALSE(flushed.run->ctx->options);
}

// The value from @RETURNVALUE is used when a statement error or a reboot ends the run, but @EXIT
// gives 255 regardless. With ESC as the answer, no reboot is requested.
TEST(ExitBuiltins, ExitReturnValueAndReboot) {
    ScriptRun exit_run(with_project("@RETURNVALUE(3)\n@EXIT"));
    EXPECT_EQ(exit_run.compile(), 255);

    ScriptRun value(with_project("@RETURNVALUE(3)\n@BOGUS_STATEMENT"), "ESC");
    EXPECT_EQ(value.compile(), 3);

    ScriptRun reboot(with_project("@RETURNVALUE(7)\n@REBOOT(\"Restart now.\")"), "ENTER");
    EXPECT_EQ(reboot.compile(), 7);
    EXPECT_TRUE(reboot.machine.machine->reboot_requested());
    EXPECT_NE(reboot.transcript().find("Press any other key to reboot your system"), std::string::npos);

    ScriptRun declined(with_project("@REBOOT"), "ESC ENTER ENTER");
    declined.compile();
    EXPECT_FALSE(declined.machine.machine->reboot_requested());
}

// The variable is set as "foo" and read by the shell as $FOO, so the name must be upper-cased on
// the way. The relative OUT.TXT lands in the folder for drive C, which shows where the program was
// started.
TEST(EnvironmentBuiltins, SetenvReachesAHostProgram) {
    ScriptRun sr(
        with_project("@SETENV(\"foo\", \"bar\")\n@NUM = @SYSTEM(\"echo $FOO > OUT.TXT\")\n@TXT = @GETENV(\"FOO\")"),
        "ESC", host_programs);
    reopen_from_c(sr);
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    EXPECT_EQ(sr.var("@NUM")->int_value, 0);
    EXPECT_EQ(sr.var("@TXT")->text(), std::string("bar"));
    EXPECT_EQ(host_file(sr, "OUT.TXT"), "bar\n");
}

// Without the host setting both calls give -1, also when the call is expanded inside a string, and
// neither file appears.
TEST(EnvironmentBuiltins, RefusedProgramsRunNothing) {
    ScriptRun sr(
        with_project("@SETENV(\"FOO\", \"bar\")\n@NUM = @SYSTEM \"echo $FOO > OUT.TXT\"\n"
                     "@TXT = \"@SPAWN(\"touch SPAWNED\")\""));
    reopen_from_c(sr);
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    EXPECT_EQ(sr.var("@NUM")->int_value, -1);
    EXPECT_EQ(sr.var("@TXT")->text(), std::string("-1"));
    EXPECT_FALSE(fs::exists(sr.machine.dir.path() / "c" / "OUT.TXT"));
    EXPECT_FALSE(fs::exists(sr.machine.dir.path() / "c" / "SPAWNED"));
}

TEST(EnvironmentBuiltins, SpawnRunsTheProgramWithItsWords) {
    // The two spaces must count as one gap: an empty extra word would make touch fail and the
    // result would not be 0.
    ScriptRun sr(with_project("@NUM = @SPAWN(\"touch  MADE\")"), "ESC", host_programs);
    reopen_from_c(sr);
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    EXPECT_EQ(sr.var("@NUM")->int_value, 0);
    EXPECT_TRUE(fs::exists(sr.machine.dir.path() / "c" / "MADE"));
}

namespace {

void resident_and_compressed(kaplore::dos::MachineConfig& config, const kaplore::testing::TempDir&) {
    config.probes.resident_programs = {"MSCDEX", "SMARTDRV"};
    config.probes.compressed_drives = {'D'};
}

}  // namespace

TEST(MachineBuiltins, ResidentProgramsAndCompressedVolumes) {
    // Each check gets its own weight, so one number tells which matched: units, tens and hundreds
    // in @NUM. In @BY, 48 is the character '0', D adds 1 and C adds 2, so '1' means D alone.
    const std::string body =
        "@NUM = (@MCBSIGNATURE(0, \"MSCDEX\") + @MCBSIGNATURE(0, \"SMART\") * 10 + @MCBSIGNATURE(0, \"NOPE\") * 100)\n"
        "@BY = (@STACKERDRIVE(D) + @STACKERDRIVE(c) * 2 + 48)";
    ScriptRun with(with_project(body), "ESC", resident_and_compressed);
    EXPECT_EQ(with.compile(), -1) << with.report();
    EXPECT_EQ(with.var("@NUM")->int_value, 0);  // names alone hold no image bytes to match
    EXPECT_EQ(with.var("@BY")->byte_value, '1');

    // The same script on the default machine shows that the '1' above came from the configured
    // drive.
    ScriptRun without(with_project(body));
    EXPECT_EQ(without.compile(), -1) << without.report();
    EXPECT_EQ(without.var("@NUM")->int_value, 0);
    EXPECT_EQ(without.var("@BY")->byte_value, '0');
}

TEST(MachineBuiltins, FlushKeyboardDropsTypedAheadKeys) {
    // The first key is waiting before the script asks for it. The flush must drop it, or the field
    // would not be empty when ENTER is read; the second call flushes an already empty buffer.
    ScriptRun sr(with_project("@FLUSHKEYBOARD()\n@FLUSHKEYBOARD\n@GETSTRING @TXT @ENDSTRING"), "+X ENTER");
    EXPECT_EQ(sr.compile(), -1) << sr.report();
    EXPECT_EQ(sr.var("@TXT")->text(), std::string(""));
}
