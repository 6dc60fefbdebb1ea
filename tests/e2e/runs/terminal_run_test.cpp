// The installer in a real terminal: the binary runs inside tmux on an empty floppy drive, so it
// shows the input-drive list menu; Esc then brings up the error window with its drop shadow.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/tmux.hpp"

namespace kaplore {
namespace {

using testing::run_output;
using testing::shell_quoted;
using testing::Tmux;

// The line of `pane` holding `text`.
std::string line_with(const std::string& pane, const std::string& text) {
    std::istringstream lines(pane);
    std::string line;
    while (std::getline(lines, line))
        if (line.find(text) != std::string::npos) return line;
    return {};
}

// The last SGR colour sequence before `text` on its line.
std::string colour_before(const std::string& line, const std::string& text) {
    auto at = line.find(text);
    if (at == std::string::npos) return {};
    auto escape = line.rfind("\x1b[", at);
    return escape == std::string::npos ? std::string() : line.substr(escape, at - escape);
}

TEST(TerminalRun, ListMenuHighlightAndWindowShadowLookRight) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    const char* binary = std::getenv("KAPLORE_BIN");
    if (!binary) GTEST_SKIP() << "KAPLORE_BIN is not set (run under ctest)";
    testing::TempDir dir;
    dir.subdir("c");
    Tmux tmux{"run"};
    std::string program = shell_quoted(binary) +
                          " --drive A=floppy: --drive C=" + shell_quoted((dir.path() / "c").string()) +
                          " --program 'A:\\KAPLORE.EXE'";
    ASSERT_EQ(
        std::system((tmux.command + " -f /dev/null -u new-session -d -x 100 -y 30 " + shell_quoted(program)).c_str()),
        0);

    // The list menu: a block-graphics box around the entries, the default entry highlighted.
    std::string menu = tmux.pane_showing("Drive C:");
    ASSERT_NE(menu.find("Please select the INPUT disk drive:"), std::string::npos) << menu;
    EXPECT_NE(line_with(menu, "Drive not ready").find("Disk Error on Drive A: Drive not ready"), std::string::npos);
    EXPECT_NE(line_with(menu, "Drive A:  ").find("\u2588  Drive A:  \u2588"), std::string::npos) << menu;
    std::string coloured = tmux.coloured_pane_showing("Drive C:");
    std::string highlighted = colour_before(line_with(coloured, "Drive A:  "), "  Drive A:");
    std::string plain = colour_before(line_with(coloured, "Drive C:  "), "  Drive C:");
    EXPECT_NE(highlighted.find("47m"), std::string::npos) << line_with(coloured, "Drive A:  ");  // white bar
    EXPECT_EQ(plain.find("47m"), std::string::npos) << plain;

    // Esc: the error window, double frame in red, with a black shadow two cells to the right.
    ASSERT_EQ(std::system((tmux.command + " send-keys Escape").c_str()), 0);
    std::string ended = tmux.pane_showing("Execution terminated.");
    ASSERT_NE(ended.find("Execution terminated."), std::string::npos) << ended;
    EXPECT_NE(line_with(ended, " ERROR ").find("\u2554"), std::string::npos) << ended;
    std::string window_row = line_with(tmux.coloured_pane_showing("Execution terminated."), "Execution terminated.");
    EXPECT_NE(colour_before(window_row, "\u2551 Execution").find("41m"), std::string::npos) << window_row;
    auto right_border = window_row.rfind("\u2551");
    ASSERT_NE(right_border, std::string::npos);
    std::string after_border = window_row.substr(right_border + std::string("\u2551").size());
    EXPECT_TRUE(std::regex_search(after_border, std::regex("^(\x1b\\[[0-9;]*m)*\x1b\\[[0-9;]*40m  "))) << after_border;
}

// A damaged library on the floppy: the header's report is console output, so it shows on the
// terminal while the error window waits, and nothing of it is printed after the run.
TEST(TerminalRun, ConsoleOutputShowsWhileTheInstallerWaits) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    const char* binary = std::getenv("KAPLORE_BIN");
    if (!binary) GTEST_SKIP() << "KAPLORE_BIN is not set (run under ctest)";
    testing::TempDir dir;
    dir.subdir("c");
    auto floppy = dir.subdir("a");
    std::ofstream(floppy / "DISK.ID", std::ios::binary) << "Demo\r\n1.0\r\nDisk 1\r\n";
    std::ofstream(floppy / "FILES.LIB", std::ios::binary) << std::string(64, 'X');
    std::ofstream(floppy / "KAPLORE.DAT", std::ios::binary)
        << "@DEFINEPROJECT\n@NAME = \"Demo\"\n@VERSION = \"1.0\"\n@OUTDRIVE = C\n@SUBDIR = \"\\\\DEMO\"\n@ENDPROJECT\n"
           "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@BEGINLIB FILES.LIB\n@FILE ONE.TXT\n@ENDLIB\n@ENDDISK\n";
    Tmux tmux{"console"};
    std::string program = shell_quoted(binary) + " --drive A=floppy:" + shell_quoted(floppy.string()) +
                          " --drive C=" + shell_quoted((dir.path() / "c").string()) + " --program 'A:\\KAPLORE.EXE'";
    std::string shell = program + "; echo RUN-ENDED; read line";
    ASSERT_EQ(
        std::system((tmux.command + " -f /dev/null -u new-session -d -x 100 -y 30 " + shell_quoted(shell)).c_str()), 0);

    std::string waiting = tmux.pane_showing("File expected but not found");
    ASSERT_NE(waiting.find("File expected but not found"), std::string::npos) << waiting;
    EXPECT_NE(waiting.find("Could not find sub-file header"), std::string::npos) << waiting;
    EXPECT_NE(waiting.find("Operation aborted."), std::string::npos) << waiting;

    ASSERT_EQ(std::system((tmux.command + " send-keys Escape").c_str()), 0);
    std::string after = tmux.pane_showing("RUN-ENDED");
    ASSERT_NE(after.find("RUN-ENDED"), std::string::npos) << after;
    EXPECT_EQ(after.find("sub-file header"), std::string::npos) << after;
}

// Ctrl-C typed while the script loops for ever brings up the break handler's question.
TEST(TerminalRun, CtrlCIsNoticedInAnEndlessLoop) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    const char* binary = std::getenv("KAPLORE_BIN");
    if (!binary) GTEST_SKIP() << "KAPLORE_BIN is not set (run under ctest)";
    testing::TempDir dir;
    std::FILE* script = std::fopen((dir.subdir("c") / "KAPLORE.DAT").c_str(), "wb");
    ASSERT_TRUE(script);
    std::fputs(
        "@DEFINEPROJECT\n@NAME = \"n\"\n@VERSION = \"v\"\n@OUTDRIVE = C\n@SUBDIR = \"X\"\n@ENDPROJECT\n"
        "L1: @GOTO L1\n",
        script);
    std::fclose(script);
    Tmux tmux{"loop"};
    std::string program = shell_quoted(binary) + " --drive C=" + shell_quoted((dir.path() / "c").string()) +
                          " --program 'C:\\KAPLORE.EXE'";
    ASSERT_EQ(
        std::system((tmux.command + " -f /dev/null -u new-session -d -x 100 -y 30 " + shell_quoted(program)).c_str()),
        0);
    ASSERT_NE(tmux.pane_showing("Press any key").find("Press any key"), std::string::npos);
    ASSERT_EQ(std::system((tmux.command + " send-keys Enter").c_str()), 0);
    std::string frame = "\u2584\u2584\u2584\u2584";  // the main frame: the script runs
    ASSERT_NE(tmux.pane_showing(frame).find(frame), std::string::npos);
    ASSERT_EQ(std::system((tmux.command + " send-keys C-c").c_str()), 0);
    std::string asked = tmux.pane_showing("terminate installation");
    EXPECT_NE(asked.find("Do you wish to terminate installation (Y/N)?"), std::string::npos) << asked;
}

}  // namespace
}  // namespace kaplore
