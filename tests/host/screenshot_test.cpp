// Screens as pictures: console fonts (PSF1, PSF2, gzipped), the PC colours of each cell, and
// the headless run's --screenshot and --screenshots files decoded back from PNG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <zlib.h>

#include "host/screenshot.hpp"
#include "support/machine_fixture.hpp"
#include "support/png.hpp"
#include "support/process.hpp"

namespace {

namespace fs = std::filesystem;
using kaplore::dos::Cell;
using kaplore::host::Font;
using kaplore::host::Image;
using kaplore::host::pc_colours;
using kaplore::host::ScreenshotError;
using kaplore::testing::TempDir;
using kaplore::testing::TestMachine;

// Glyph n of a test font has its top row set to n and every other row empty, except 0xDB
// (the full block), which is lit everywhere.
std::string glyph_rows(int count, int height) {
    std::string rows;
    for (int n = 0; n < count; ++n)
        for (int y = 0; y < height; ++y) rows += char(n == 0xDB ? 0xFF : y == 0 ? n : 0);
    return rows;
}

std::string psf1(int count, int height) {
    return std::string{0x36, 0x04, char(count == 512 ? 1 : 0), char(height)} + glyph_rows(count, height);
}

void put32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += char(value >> (8 * i));
}

std::string psf2(uint32_t count, uint32_t height, uint32_t width, uint32_t header = 32) {
    std::string data;
    for (uint32_t v : {0x864AB572u, 0u, header, 0u, count, height * ((width + 7) / 8), height, width}) put32(data, v);
    data.resize(header, '\0');
    return data + glyph_rows(int(count), int(height) * int((width + 7) / 8));
}

TEST(ScreenshotFont, ReadsPsf1AndPsf2) {
    for (const std::string& data : {psf1(256, 16), psf1(512, 14), psf2(256, 8, 8), psf2(300, 16, 8, 40)}) {
        Font font = kaplore::host::parse_psf(data);
        EXPECT_EQ(font.width, 8);
        EXPECT_TRUE(font.lit(0x80, 0, 0));  // top row 1000 0000
        EXPECT_FALSE(font.lit(0x80, 1, 0));
        EXPECT_TRUE(font.lit(0x01, 7, 0));
        EXPECT_FALSE(font.lit(0x01, 7, 1));
        EXPECT_TRUE(font.lit(0xDB, 3, font.height - 1));
    }
}

TEST(ScreenshotFont, RefusesWhatIsNoUsableFont) {
    for (const std::string& data : {std::string("hello world"), psf1(256, 16).substr(0, 1000), psf2(128, 16, 8),
                                    psf1(256, 0), std::string{0x36, 0x04}})
        EXPECT_THROW(kaplore::host::parse_psf(data), ScreenshotError);
    EXPECT_THROW(kaplore::host::load_font("/nonexistent/font.psf"), ScreenshotError);
}

TEST(ScreenshotFont, LoadsAGzippedFile) {
    TempDir dir;
    auto path = dir.path() / "font.psf.gz";
    std::string data = psf1(256, 16);
    gzFile file = gzopen(path.c_str(), "wb");
    gzwrite(file, data.data(), unsigned(data.size()));
    gzclose(file);
    EXPECT_EQ(kaplore::host::load_font(path).bitmaps, kaplore::host::parse_psf(data).bitmaps);
}

// One pixel inside cell (row, col) of the 8x16 test font: on the glyph's top row or below it.
kaplore::host::Rgb pixel(const Image& image, int row, int col, bool top_row) {
    return image.at(col * 8, row * 16 + (top_row ? 0 : 8));
}

TEST(ScreenshotRender, CellsInThePcColours) {
    TestMachine t;
    auto& video = t.machine->video();
    video.poke(0, 0, Cell{0xDB, 0x0E});    // yellow block
    video.poke(0, 1, Cell{0x80, 0x1F});    // white on blue, top-left pixel lit
    video.poke(0, 2, Cell{' ', 0x9F});     // blink bit: bright blue background
    video.poke(24, 79, Cell{0xDB, 0x46});  // brown block on red
    Font font = kaplore::host::parse_psf(psf1(256, 16));
    Image image = kaplore::host::render_screen(video, font);
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 400);
    EXPECT_EQ(pixel(image, 0, 0, false), pc_colours[14]);
    EXPECT_EQ(pixel(image, 0, 1, true), pc_colours[15]);
    EXPECT_EQ(pixel(image, 0, 1, false), pc_colours[1]);
    EXPECT_EQ(pixel(image, 0, 2, false), pc_colours[9]);
    EXPECT_EQ(pixel(image, 24, 79, false), (kaplore::host::Rgb{0xAA, 0x55, 0x00}));

    video.set_mode(7);
    video.poke(0, 0, Cell{0xDB, 0x70});  // reverse video: black block on grey
    video.poke(0, 1, Cell{0xDB, 0x00});  // hidden
    video.poke(0, 2, Cell{'_', 0x01});   // underlined: the glyph's last row lit
    image = kaplore::host::render_screen(video, font);
    EXPECT_EQ(pixel(image, 0, 0, false), pc_colours[0]);
    EXPECT_EQ(pixel(image, 0, 1, false), pc_colours[0]);
    EXPECT_EQ(image.at(2 * 8 + 3, 15), pc_colours[7]);
}

TEST(ScreenshotRender, WritesAPngThatReadsBack) {
    TestMachine t;
    t.machine->video().poke(3, 5, Cell{0xDB, 0x0C});
    Image image = kaplore::host::render_screen(t.machine->video(), kaplore::host::parse_psf(psf1(256, 16)));
    auto path = t.dir.path() / "screen.png";
    kaplore::host::write_png(image, path);
    auto back = kaplore::testing::read_png(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rgb, image.rgb);
    EXPECT_FALSE(fs::exists(t.dir.path() / "screen.png.part"));
    EXPECT_THROW(kaplore::host::write_png(image, t.dir.path() / "no" / "such" / "dir.png"), ScreenshotError);
}

int run_kaplore(const std::string& args, const TempDir& dir) {
    const char* bin = std::getenv("KAPLORE_BIN");
    std::string command = kaplore::testing::shell_quoted(bin ? bin : KAPLORE_BINARY_DIR "/kaplore") + " " + args +
                          " </dev/null >/dev/null 2>" +
                          kaplore::testing::shell_quoted((dir.path() / "err.txt").string());
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// With the real console font: the installer asks for its script on an empty drive A:.
TEST(ScreenshotRun, LastScreenAndEveryScreenAsPictures) {
    if (!fs::exists(kaplore::host::default_font_path))
        GTEST_SKIP() << "the console font " << kaplore::host::default_font_path
                     << " is missing (Debian package console-data)";
    TempDir dir;
    auto shots = dir.path() / "shots";
    fs::create_directories(shots);
    std::ofstream(shots / "screen-009.png") << "stale";
    using kaplore::testing::shell_quoted;
    std::string args = "--drive A=floppy:" + shell_quoted(dir.subdir("a").string()) +
                       " --drive C=" + shell_quoted(dir.subdir("c").string()) + " --keys '' --screenshot " +
                       shell_quoted((dir.path() / "last.png").string()) + " --screenshots " +
                       shell_quoted(shots.string());
    EXPECT_EQ(run_kaplore(args, dir), 125);
    auto last = kaplore::testing::read_png(dir.path() / "last.png");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->width, 640);
    EXPECT_EQ(last->height, 400);
    // The installer's frame: a full block (every pixel lit) down the left edge on row 1.
    auto frame = last->at(0, 16);
    EXPECT_EQ(last->at(7, 31), frame);
    EXPECT_NE(frame, last->at(320, 200 - 8 * 16 - 8));
    // One picture per transcript screen, the old ones gone: the wait, then the end.
    EXPECT_TRUE(fs::exists(shots / "screen-001.png"));
    EXPECT_TRUE(fs::exists(shots / "screen-002.png"));
    EXPECT_FALSE(fs::exists(shots / "screen-009.png"));
    auto final_screen = kaplore::testing::read_png(shots / "screen-002.png");
    ASSERT_TRUE(final_screen);
    EXPECT_EQ(final_screen->rgb, last->rgb);
}

TEST(ScreenshotRun, AMissingFontIsABadOption) {
    TempDir dir;
    std::string args = "--drive C=" + kaplore::testing::shell_quoted(dir.subdir("c").string()) +
                       " --keys '' --font /nonexistent/font.psf.gz --screenshot x.png";
    EXPECT_EQ(run_kaplore(args, dir), 2);
    std::ifstream err(dir.path() / "err.txt");
    std::string line;
    std::getline(err, line);
    EXPECT_NE(line.find("--screenshot: cannot read the font"), std::string::npos) << line;
}

}  // namespace
