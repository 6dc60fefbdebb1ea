/*
 * Runs the installer inside the test process on a simulated DOS machine and checks how it finds
 * its KAPLORE.DAT script. A test gives the machine its scripted keys, writes a script under the
 * folder for C: if it needs one, then calls run_installer and searches the recorded screens. The
 * script must be in place before that call, because the whole run happens inside it. Since
 * where_script displays its own input drive and path, the screen text proves which copy was
 * opened.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "installer/installer_main.hpp"
#include "run/run.hpp"
#include "support/machine_fixture.hpp"
#include "support/screens.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;

// A project that shows where its script came from, then waits for one key.
constexpr const char* where_script = R"(@DEFINEPROJECT
    @NAME = "T"
    @VERSION = "1"
    @OUTDRIVE = C
    @SUBDIR = "\\T"
@ENDPROJECT
@DISPLAY
Input drive @INDRIVE, script @SCRIPTFILE
@PAUSE
@ENDDISPLAY
)";

// Creates missing parent folders first, as for SETUP, because opening an ofstream does not. The
// temporary stream closes at the end of its statement, so the text is on disk before the installer
// starts.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A: an empty floppy drive, the program started from it.
void empty_floppy_a(dos::MachineConfig& config, const testing::TempDir&) {
    config.drives[0].kind = dos::DriveKind::floppy;
    config.program = "A:\\KAPLORE.EXE";
    config.cwd = "C:\\";
}

struct Outcome {
    int code;
    std::vector<std::string> screens;  // each as its 25 text lines joined
};

// What the installer writes to out and err is dropped; tests judge by the exit code and by
// tm.screens, which is read only after the run.
Outcome run_installer(testing::TestMachine& tm, const std::string& program) {
    std::ostringstream out, err;
    int code = installer::installer_main(*tm.machine, {program}, out, err);
    Outcome outcome{code, testing::transcript_screens(tm.screens.str())};
    return outcome;
}

// Rows count from 0, so row 1 is the second line.
std::string row_of(const std::string& screen, int row) {
    std::istringstream lines(screen);
    std::string line;
    for (int i = 0; i <= row && std::getline(lines, line); ++i) {
    }
    return line;
}

// The screen column at which `text` starts on a row of UTF-8 text, or -1.
int column_of(const std::string& row, const std::string& text) {
    auto at = row.find(text);
    if (at == std::string::npos) return -1;
    int column = 0;
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx). With a three-byte block
    // character and a space before the text, find gives 4 but the column is 2.
    for (std::size_t i = 0; i < at; ++i) column += (static_cast<unsigned char>(row[i]) & 0xC0) != 0x80;
    return column;
}

TEST(OpenData, EmptyInputDriveShowsTheMenuWithTheDosErrorAndTheChosenDriveBecomesTheInputDrive) {
    testing::TestMachine tm("DOWN ENTER X", empty_floppy_a);
    write_file(tm.dir.path() / "c" / "KAPLORE.DAT", where_script);
    Outcome outcome = run_installer(tm, "A:\\KAPLORE.EXE");
    EXPECT_EQ(outcome.code, 0);
    ASSERT_GE(outcome.screens.size(), 3u);
    const std::string& menu = outcome.screens[0];
    EXPECT_NE(row_of(menu, 1).find("Drive not ready"), std::string::npos) << menu;
    // This 59-character line and the 35-character one below share a centre: 12 + 29.5 and 24 +
    // 17.5 are both 41.5.
    EXPECT_EQ(column_of(row_of(menu, 2), "KAPLORE.EXE could not find the software you are installing."), 12);
    EXPECT_EQ(column_of(row_of(menu, 4), "Please select the INPUT disk drive:"), 24);
    EXPECT_NE(menu.find("Drive A:"), std::string::npos);
    EXPECT_NE(menu.find("Drive C:"), std::string::npos);
    EXPECT_NE(outcome.screens[2].find("Input drive C, script C:\\KAPLORE.DAT"), std::string::npos)
        << outcome.screens[2];
}

// The first ENTER takes the preselected A:, still empty, so the menu returns as screen 1. DOWN
// ENTER then picks C:, and X answers the script's @PAUSE.
TEST(OpenData, ChoosingADriveWithoutTheScriptShowsTheMenuAgain) {
    testing::TestMachine tm("ENTER DOWN ENTER X", empty_floppy_a);
    write_file(tm.dir.path() / "c" / "KAPLORE.DAT", where_script);
    Outcome outcome = run_installer(tm, "A:\\KAPLORE.EXE");
    EXPECT_EQ(outcome.code, 0);
    ASSERT_GE(outcome.screens.size(), 2u);
    EXPECT_NE(row_of(outcome.screens[1], 1).find("Drive not ready"), std::string::npos) << outcome.screens[1];
    EXPECT_NE(outcome.screens[1].find("Please select the INPUT disk drive:"), std::string::npos);
}

// No script is written, as ESC leaves the menu before a drive is chosen.
TEST(OpenData, EscInTheMenuTerminatesTheRun) {
    testing::TestMachine tm("ESC X", empty_floppy_a);
    Outcome outcome = run_installer(tm, "A:\\KAPLORE.EXE");
    EXPECT_EQ(outcome.code, 0);
    ASSERT_GE(outcome.screens.size(), 2u);
    EXPECT_NE(outcome.screens[1].find("Execution terminated."), std::string::npos) << outcome.screens[1];
}

TEST(OpenData, ScriptNextToTheProgramOpensAtOnce) {
    testing::TestMachine tm("X");
    write_file(tm.dir.path() / "c" / "SETUP" / "KAPLORE.DAT", where_script);
    Outcome outcome = run_installer(tm, "C:\\SETUP\\KAPLORE.EXE");
    EXPECT_EQ(outcome.code, 0);
    ASSERT_GE(outcome.screens.size(), 1u);
    EXPECT_NE(outcome.screens[0].find("Input drive C, script C:\\SETUP\\KAPLORE.DAT"), std::string::npos)
        << outcome.screens[0];
}

// The script has no @DISPLAY or @PAUSE and no keys are supplied, so the run must finish without
// input and leave an empty transcript.
TEST(RunPhases, ScriptWithoutFinishEndsNormallyAfterTheInstallingNotice) {
    testing::TestMachine tm("");
    write_file(tm.dir.path() / "c" / "KAPLORE.DAT", R"(@DEFINEPROJECT
    @NAME = "Quiet Product"
    @VERSION = "1"
    @OUTDRIVE = C
    @SUBDIR = "\\Q"
@ENDPROJECT
)");
    Outcome outcome = run_installer(tm, "C:\\KAPLORE.EXE");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(outcome.screens.empty());
}

}  // namespace
}  // namespace kaplore
