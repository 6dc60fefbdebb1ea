// The terminal front end inside tmux: a child copy of this test program draws a frame and a
// coloured cell through TerminalFrontEnd and reads keys; the test checks the pane and what
// the program received. The child signals tmux channels, so nothing here sleeps.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "host/terminal.hpp"
#include "support/machine_fixture.hpp"
#include "support/process.hpp"

namespace {

using namespace kaplore;
using kaplore::testing::run_output;
using kaplore::testing::shell_quoted;
using kaplore::testing::TempDir;

const char* child_result_env = "KAPLORE_TERMINAL_CHILD_RESULT";
const char* child_socket_env = "KAPLORE_TERMINAL_CHILD_SOCKET";
const char* child_dir_env = "KAPLORE_TERMINAL_CHILD_DIR";

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// The child: run only inside tmux by the test below.
TEST(TerminalChild, DrawsAndReadsKeys) {
    const char* result_path = std::getenv(child_result_env);
    if (!result_path) GTEST_SKIP() << "run by TerminalFrontEnd.DrawsColoursBoxesAndTakesKeysInTmux";
    std::setlocale(LC_ALL, "");
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::string socket = std::getenv(child_socket_env), dir = std::getenv(child_dir_env);
    auto config = kaplore::testing::test_config(dir + "/c");
    config.virtual_clock = false;
    config.drives[0].kind = dos::DriveKind::floppy;
    config.drives[0].media = {dir + "/disk1", dir + "/disk2"};
    config.drives[0].inserted = 0;
    dos::Machine machine(config);
    auto& video = machine.video();
    video.poke(0, 0, {0xC9, 0x1F});  // ╔ white on blue
    for (int col = 1; col < 79; ++col) video.poke(0, col, {0xCD, 0x1F});
    video.poke(0, 79, {0xBB, 0x1F});
    const std::string hello = "Hello";
    for (std::size_t i = 0; i < hello.size(); ++i) video.poke(2, 2 + int(i), {uint8_t(hello[i]), 0x4E});
    std::ostringstream result;
    {
        host::TerminalFrontEnd front_end(machine);
        front_end.start();
        front_end.draw();
        std::system(("tmux -L " + socket + " wait-for -S drawn").c_str());
        while (true) {
            dos::Key key = machine.keyboard().read_key();
            result << int(key.ascii) << "/" << int(key.scan) << " medium " << machine.inserted_medium(0) << "\n";
            if (key.ascii == 0x0D) break;
        }
    }
    std::ofstream(result_path) << result.str();
    // Stay until the test has seen the signal (the server ends with its last pane).
    std::system(("tmux -L " + socket + " wait-for -S done \\; wait-for gone").c_str());
}

// Captures the pane until it shows `text` (tmux reads the child's output asynchronously).
std::string capture_showing(const std::string& tmux, const std::string& text, bool escapes) {
    std::string screen;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        screen = run_output(tmux + " capture-pane -p" + (escapes ? " -e" : ""));
        if (screen.find(text) != std::string::npos) break;
    }
    return screen;
}

TEST(TerminalFrontEnd, DrawsColoursBoxesAndTakesKeysInTmux) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    for (const char* sub : {"c", "disk1", "disk2"}) dir.subdir(sub);
    std::string socket = "kaplore-test-" + std::to_string(getpid());
    std::string tmux = "tmux -L " + socket;
    auto result = dir.path() / "result.txt";
    char self[4096];
    ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(len, 0);
    self[len] = 0;
    std::string child = "env " + std::string(child_result_env) + "=" + shell_quoted(result.string()) + " " +
                        child_socket_env + "=" + socket + " " + child_dir_env + "=" +
                        shell_quoted(dir.path().string()) + " " + shell_quoted(self) +
                        " --gtest_filter=TerminalChild.DrawsAndReadsKeys";
    ASSERT_EQ(std::system((tmux + " -f /dev/null -u new-session -d -x 100 -y 30 " + shell_quoted(child)).c_str()), 0);
    struct KillServer {
        std::string tmux;
        ~KillServer() { std::system((tmux + " kill-server >/dev/null 2>&1").c_str()); }
    } kill_server{tmux};

    ASSERT_EQ(std::system(("timeout 30 " + tmux + " wait-for drawn").c_str()), 0) << "the child never drew";
    std::string plain = capture_showing(tmux, "Ctrl-F4", false);
    std::istringstream lines(plain);
    std::string first;
    std::getline(lines, first);
    EXPECT_EQ(first.rfind("\u2554\u2550\u2550", 0), 0u) << plain;         // ╔══ of the frame
    EXPECT_NE(plain.find("A: disk1 (1/2)"), std::string::npos) << plain;  // the status line
    std::string coloured = capture_showing(tmux, "Hello", true);
    // Red background (PC colour 4 is curses/ANSI colour 1) right before the text.
    auto hello = coloured.find("Hello");
    ASSERT_NE(hello, std::string::npos) << coloured;
    EXPECT_NE(coloured.substr(0, hello).rfind("41m"), std::string::npos) << coloured.substr(0, hello + 5);

    ASSERT_EQ(std::system((tmux + " send-keys x Down C-F4 Enter").c_str()), 0);
    ASSERT_EQ(std::system(("timeout 30 " + tmux + " wait-for done").c_str()), 0)
        << "the child did not finish:\n"
        << run_output(tmux + " capture-pane -p");
    std::ifstream in(result);
    std::stringstream got;
    got << in.rdbuf();
    // x with its scan code, Down as an extended key, Ctrl-F4 not passed on but the next disk in.
    EXPECT_EQ(got.str(), "120/45 medium 0\n0/80 medium 0\n13/28 medium 1\n");
}

}  // namespace
