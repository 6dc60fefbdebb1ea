// The README's pictures of the demo (docs/screens) are what scripts/screens.sh makes today:
// decoded and compared pixel by pixel, so a change to the demo, the installer's screens or the
// renderer that is not followed by a new run of the script shows here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "host/screenshot.hpp"
#include "support/machine_fixture.hpp"
#include "support/png.hpp"
#include "support/process.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using testing::shell_quoted;

std::set<std::string> pictures_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".png") names.insert(entry.path().filename().string());
    return names;
}

TEST(DemoPictures, TheCommittedPicturesAreWhatTheScriptMakes) {
    if (!fs::exists(host::default_font_path))
        GTEST_SKIP() << "the console font " << host::default_font_path << " is missing (Debian package console-data)";
    const char* kaplore = std::getenv("KAPLORE_BIN");
    if (!kaplore || !fs::exists(KAPLORE_BINARY_DIR "/kaplib")) GTEST_SKIP() << "run under ctest with kaplib built";
    testing::TempDir dir;
    std::string command = "KAPLORE=" + shell_quoted(kaplore) + " KAPLIB=" + shell_quoted(KAPLORE_BINARY_DIR "/kaplib") +
                          " bash " + shell_quoted(KAPLORE_SOURCE_DIR "/scripts/screens.sh") + " " +
                          shell_quoted(dir.path().string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    const fs::path committed = KAPLORE_SOURCE_DIR "/docs/screens";
    ASSERT_EQ(pictures_in(dir.path()), pictures_in(committed)) << "run scripts/screens.sh and commit docs/screens";
    for (const auto& name : pictures_in(committed)) {
        auto made = testing::read_png(dir.path() / name), kept = testing::read_png(committed / name);
        ASSERT_TRUE(made && kept) << name;
        EXPECT_TRUE(made->width == kept->width && made->height == kept->height && made->rgb == kept->rgb)
            << name << " differs from what scripts/screens.sh makes today: run it and commit docs/screens";
    }
}

// The disk prompt: a green window on the blue work area inside the installer's frame.
TEST(DemoPictures, APictureHasTheScreensSizeAndColours) {
    auto picture = testing::read_png(KAPLORE_SOURCE_DIR "/docs/screens/07-disk.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 640);
    EXPECT_EQ(picture->height, 400);
    auto cell = [&](int row, int col) { return picture->at(col * 8 + 4, row * 16 + 8); };
    EXPECT_EQ(cell(13, 50), host::pc_colours[2]);  // inside the window, right of its text
    EXPECT_EQ(cell(22, 75), host::pc_colours[1]);  // the work area
    EXPECT_EQ(cell(5, 0), cell(5, 79));            // the frame's two sides
    EXPECT_NE(cell(5, 0), host::pc_colours[1]);
}

}  // namespace
}  // namespace kaplore
