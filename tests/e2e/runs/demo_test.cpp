// The bundled demo distribution, built the way scripts/demo.sh builds it and answered with its
// key file: the installed tree, AUTOEXEC.BAT and CONFIG.SYS must come out right, and no
// screen of the run may show a window frame drawn across text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/cp437.hpp"
#include "support/demo.hpp"
#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/screens.hpp"
#include "support/text.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using testing::shell_quoted;

std::string contents(const fs::path& path) { return testing::read_host(path); }

std::u32string decoded(const std::string& line) {
    std::u32string out;
    for (std::size_t pos = 0; pos < line.size();)
        if (auto ch = host::next_utf8(line, pos)) out += *ch;
    return out;
}

bool is_frame(char32_t ch) {
    return std::u32string_view(U"═║╔╗╚╝╟╢╤╧─│┌┐└┘▄▀█▌▐").find(ch) != std::u32string_view::npos;
}

// Places where a window's frame touches a character of text on its left or right, as when a
// window is drawn over the end of a question ("Choos▄▄▄"). The installer's own frame around
// the whole screen (columns 0 and 79) may touch text: the work area starts next to it.
std::vector<std::string> text_cut_by_frames(const std::string& screen) {
    std::vector<std::string> cuts;
    std::istringstream lines(screen);
    std::string line;
    for (int row = 0; std::getline(lines, line); ++row) {
        std::u32string cells = decoded(line);
        for (std::size_t col = 1; col + 1 < cells.size(); ++col) {
            if (!is_frame(cells[col])) continue;
            for (std::size_t side : {col - 1, col + 1}) {
                bool text = cells[side] != U' ' && !is_frame(cells[side]);
                if (text) cuts.push_back("row " + std::to_string(row) + ": " + line);
            }
        }
    }
    return cuts;
}

TEST(Demo, TheFrameCheckFindsTextUnderAWindow) {
    std::string screen = "█        Choos▄▄▄▄▄▄▄   █\n█ ╔═ Title ═╗ █\n█Installing   █\n█  ║ Disk 1 ║  █\n";
    auto cuts = text_cut_by_frames(screen);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_NE(cuts[0].find("Choos"), std::string::npos);
}

struct DemoRun {
    testing::TempDir dir;
    fs::path disks = dir.path() / "disks";
    fs::path c = dir.subdir("c");
    int exit_code = -1;
    std::string transcript, errors;
};

void run_demo(DemoRun& run) {
    std::string kaplore = testing::built_kaplore();
    ASSERT_FALSE(kaplore.empty());
    ASSERT_TRUE(testing::make_demo_disks(run.disks));
    std::string media;
    for (const char* disk : {"DISK1", "DISK2", "DISK3"})
        media += (media.empty() ? "" : ",") + shell_quoted((run.disks / disk).string());
    std::string command = shell_quoted(kaplore) + " --drive A=floppy:" + media +
                          " --drive C=" + shell_quoted(run.c.string()) + " --program 'A:\\KAPLORE.EXE' --keys @" +
                          shell_quoted(KAPLORE_SOURCE_DIR "/examples/demo/demo.keys") + " --screens " +
                          shell_quoted((run.dir.path() / "screens.txt").string()) + " 2>" +
                          shell_quoted((run.dir.path() / "err.txt").string());
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    run.exit_code = WEXITSTATUS(status);
    run.transcript = contents(run.dir.path() / "screens.txt");
    run.errors = contents(run.dir.path() / "err.txt");
}

class DemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("KAPLORE_BIN") || !fs::exists(KAPLORE_BINARY_DIR "/kaplib"))
            GTEST_SKIP() << "run under ctest with kaplib built";
        run_demo(run);
        ASSERT_EQ(run.exit_code, 0) << run.errors << run.transcript;
    }
    DemoRun run;
};

TEST_F(DemoTest, KaplibMakesThreeDisksWithTheGuideSplitOverTheFirstTwo) {
    EXPECT_TRUE(fs::exists(run.disks / "DISK3" / "FILES.LIB"));
    EXPECT_FALSE(fs::exists(run.disks / "DISK4"));
    std::string kaplib = shell_quoted(KAPLORE_BINARY_DIR "/kaplib") + " list ";
    auto listing = [&](const char* disk) {
        return testing::run_output(kaplib + shell_quoted((run.disks / disk / "FILES.LIB").string()));
    };
    EXPECT_NE(listing("DISK1").find("GUIDE.TXT"), std::string::npos);
    EXPECT_NE(listing("DISK2").find("GUIDE.TXT"), std::string::npos);
    std::string third = listing("DISK3");
    third.erase(std::unique(third.begin(), third.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
                third.end());
    EXPECT_EQ(third.find("GUIDE.TXT"), std::string::npos) << third;
    // VERSION.TXT is too small to gain from compression, so the library stores it (technique 1).
    EXPECT_NE(third.find("VERSION.TXT 18 18 stored "), std::string::npos) << third;
}

TEST_F(DemoTest, InstallsTheChosenPartsAndEditsTheSystemFiles) {
    const fs::path source = KAPLORE_SOURCE_DIR "/examples/demo/files";
    const fs::path kdemo = run.c / "KDEMO";
    for (const char* name : {"README.TXT", "LICENSE.TXT", "DEMO.BAT", "GUIDE.TXT", "VERSION.TXT"})
        EXPECT_EQ(contents(kdemo / name), contents(source / name)) << name;
    for (const char* name : {"SAMPLE1.TXT", "SAMPLE2.TXT", "SAMPLE3.TXT"})
        EXPECT_EQ(contents(kdemo / "SAMPLES" / name), contents(source / name)) << name;
    EXPECT_EQ(contents(kdemo / "VIEWER.CFG"), contents(source / "MONO.CFG"));  // the second option
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(run.c)) files += entry.is_regular_file();
    EXPECT_EQ(files, 11);  // the nine above, AUTOEXEC.BAT and CONFIG.SYS: nothing else
    EXPECT_EQ(contents(run.c / "AUTOEXEC.BAT"), "PATH=C:\\KDEMO\r\nSET KDEMO=C:\\KDEMO\r\nSET KDEMOUSER=Demo User\r\n");
    EXPECT_EQ(contents(run.c / "CONFIG.SYS"), "FILES=30\r\nBUFFERS=20\r\n");
    EXPECT_NE(run.transcript.find("\"Disk 3\" in drive A:"), std::string::npos);
    EXPECT_NE(run.transcript.find("KAPLORE Demo 1.0 is now installed in C:\\KDEMO, for Demo User."), std::string::npos);
}

TEST_F(DemoTest, NoScreenShowsAFrameAcrossText) {
    auto screens = testing::transcript_screens(run.transcript);
    EXPECT_GE(screens.size(), 20u);
    for (std::size_t i = 0; i < screens.size(); ++i)
        for (const auto& cut : text_cut_by_frames(screens[i])) ADD_FAILURE() << "screen " << i + 1 << ", " << cut;
}

}  // namespace
}  // namespace kaplore
