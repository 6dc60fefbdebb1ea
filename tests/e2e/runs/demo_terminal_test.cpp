// The README's main command in a real terminal: scripts/demo.sh (with the programs of this
// build, so nothing is installed or built) runs inside tmux, shows the installer's title page,
// and the demo installs end to end with keys typed at each of its screens, Ctrl-F4 included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/tmux.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using testing::run_output;
using testing::shell_quoted;
using testing::Tmux;

TEST(DemoInTerminal, ShowsTheTitlePageAndInstallsEndToEnd) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    const char* kaplore = std::getenv("KAPLORE_BIN");
    if (!kaplore || !fs::exists(KAPLORE_BINARY_DIR "/kaplib")) GTEST_SKIP() << "run under ctest with kaplib built";
    testing::TempDir dir;
    Tmux tmux{"demo"};
    std::string demo = "cd " + shell_quoted(KAPLORE_SOURCE_DIR) + " && KAPLORE=" + shell_quoted(kaplore) +
                       " KAPLIB=" + shell_quoted(KAPLORE_BINARY_DIR "/kaplib") +
                       " DEMO_DIR=" + shell_quoted(dir.path().string()) +
                       " bash scripts/demo.sh; echo \"demo ended: $?\"; sleep 60";
    ASSERT_EQ(
        std::system((tmux.command + " -f /dev/null -u new-session -d -x 100 -y 30 " + shell_quoted(demo)).c_str()), 0);

    std::string title = tmux.pane_showing("K A P L O R E");
    ASSERT_NE(title.find("Software Installation Program"), std::string::npos) << title;
    // The title page gives way by itself after about five seconds; a key typed at it could
    // arrive just after that and answer the welcome text instead.
    tmux.pane_showing("Welcome to the installation of KAPLORE Demo 1.0.", 20000);
    // The screen each step waits for, and the keys that answer it.
    const std::pair<const char*, const char*> steps[] = {
        {"Welcome to the installation of KAPLORE Demo 1.0.", "Enter"},
        {"Please choose the drive", "Enter"},
        {"Install the demo into the directory", "Enter"},
        {"Choose the parts of the demo", "Down Down Space Enter"},
        {"Choose the colours", "Down Enter"},
        {"Your name", "Enter"},
        {"\"Disk 2\" in drive A:", "C-F4 Enter"},
        {"\"Disk 3\" in drive A:", "C-F4 Enter"},
        {"AUTOEXEC.BAT file if needed", "y"},
        {"File AUTOEXEC.BAT will be created", "Enter"},
        {"AUTOEXEC.BAT file on drive C: has been", "Enter"},
        {"CONFIG.SYS file if needed", "y"},
        {"File CONFIG.SYS will be created", "Enter"},
        {"CONFIG.SYS file on drive C: has been", "Enter"},
        {"replace it with the disk labeled", "C-F4 Enter"},
        {"is now installed in C:\\KDEMO", "Enter"},
    };
    std::string missed = tmux.answer(steps);
    ASSERT_TRUE(missed.empty()) << missed;
    std::string end = tmux.pane_showing("demo ended:");
    EXPECT_NE(end.find("demo ended: 0"), std::string::npos) << end;
    EXPECT_TRUE(fs::exists(dir.path() / "C" / "KDEMO" / "SAMPLES" / "SAMPLE3.TXT"));
    EXPECT_TRUE(fs::exists(dir.path() / "C" / "CONFIG.SYS"));
}

}  // namespace
}  // namespace kaplore
