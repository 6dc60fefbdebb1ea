// A person installs the demo in a real terminal (tmux) with --record-answers and --record;
// the answers file then replays the same install unattended, and the key file the same
// install headless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/text.hpp"
#include "support/tmux.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using testing::run_output;
using testing::shell_quoted;
using testing::Tmux;

std::string contents(const fs::path& path) { return testing::read_host(path); }

// Keys are paths relative to root, so trees installed under different folders compare equal.
// Directories add no entry, so an extra empty directory does not show.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = contents(entry.path());
    return files;
}

TEST(AnswersInTerminal, RecordedAnswersAndKeysReplayThePersonsInstall) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    const char* kaplore = std::getenv("KAPLORE_BIN");
    // KAPLORE_BIN is read from the environment at run time, while the kaplib path is fixed at
    // compile time by joining two string literals.
    if (!kaplore || !fs::exists(KAPLORE_BINARY_DIR "/kaplib")) GTEST_SKIP() << "run under ctest with kaplib built";
    testing::TempDir dir;
    fs::path answers = dir.path() / "answers.toml", keys = dir.path() / "typed.keys", demo_dir = dir.path() / "demo";
    Tmux tmux{"answers"};
    // The echo puts the script's exit status on the screen, where the test can read it, and the
    // sleep keeps the pane alive after the script ends; without it the session would close along
    // with the text.
    std::string demo = "cd " + shell_quoted(KAPLORE_SOURCE_DIR) + " && KAPLORE=" + shell_quoted(kaplore) +
                       " KAPLIB=" + shell_quoted(KAPLORE_BINARY_DIR "/kaplib") +
                       " DEMO_DIR=" + shell_quoted(demo_dir.string()) +
                       " bash scripts/demo.sh --auto-insert --record-answers " + shell_quoted(answers.string()) +
                       " --record " + shell_quoted(keys.string()) + "; echo \"demo ended: $?\"; sleep 60";
    // An empty config file keeps the user's own tmux settings out, and the session is detached
    // with a fixed size of 100 by 30.
    ASSERT_EQ(
        std::system((tmux.command + " -f /dev/null -u new-session -d -x 100 -y 30 " + shell_quoted(demo)).c_str()), 0);
    tmux.pane_showing("Welcome to the installation of KAPLORE Demo 1.0.", 20000);
    // Not the defaults: the samples too, the monochrome viewer, another name, N to CONFIG.SYS.
    const std::pair<const char*, const char*> steps[] = {
        {"Welcome to the installation of KAPLORE Demo 1.0.", "Enter"},
        {"Please choose the drive", "Enter"},
        {"Install the demo into the directory", "Enter"},
        {"Choose the parts of the demo", "Down Down Space Enter"},
        {"Choose the colours", "Down Enter"},
        {"Your name", "BSpace BSpace BSpace BSpace Ann Enter"},
        {"AUTOEXEC.BAT file if needed", "y"},
        {"File AUTOEXEC.BAT will be created", "Enter"},
        {"AUTOEXEC.BAT file on drive C: has been", "Enter"},
        {"CONFIG.SYS file if needed", "n"},
        {"The line \"BUFFERS=20\" should be added.", "Enter"},
        {"is now installed in C:\\KDEMO", "Enter"},
    };
    // An empty result means that every step went through; otherwise the text becomes the failure
    // message.
    std::string missed = tmux.answer(steps);
    ASSERT_TRUE(missed.empty()) << missed;
    std::string end = tmux.pane_showing("demo ended:");
    ASSERT_NE(end.find("demo ended: 0"), std::string::npos) << end;
    // This tree is what both replays are measured against. SAMPLE3.TXT proves that the extra part
    // really was chosen, so the replays cannot pass by just taking defaults.
    const auto by_hand = tree(demo_dir / "C");
    ASSERT_TRUE(by_hand.count("KDEMO/SAMPLES/SAMPLE3.TXT"));
    EXPECT_NE(contents(answers).find("config = false"), std::string::npos) << contents(answers);

    // Each path is quoted by itself and the commas stay outside the quotes; the shell joins it all
    // into one argument.
    std::string media;
    for (const char* disk : {"DISK1", "DISK2", "DISK3"})
        media += (media.empty() ? "" : ",") + shell_quoted((demo_dir / "disks" / disk).string());
    for (const std::string& replay :
         {"--unattended --answers " + shell_quoted(answers.string()), "--keys @" + shell_quoted(keys.string())}) {
        // The folder name comes from the length of the option text: 23 + 12 characters around the
        // folder path for the answers, 8 + 10 for the keys. Options of equal length would share a
        // folder.
        fs::path c = dir.subdir("c" + std::to_string(replay.size()));
        std::string command = shell_quoted(kaplore) + " --drive A=floppy:" + media +
                              " --drive C=" + shell_quoted(c.string()) + " --program 'A:\\KAPLORE.EXE' --auto-insert " +
                              replay + " </dev/null >/dev/null 2>&1";
        // EXPECT rather than ASSERT, so the second replay runs even when the first one fails.
        EXPECT_EQ(std::system(command.c_str()), 0) << replay << "\n" << contents(keys);
        EXPECT_EQ(tree(c), by_hand) << replay;
    }
}

}  // namespace
}  // namespace kaplore
