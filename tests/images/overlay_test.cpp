// A disk image behind a drive whose writes are kept in memory: the machine reads back what it
// wrote, and the image file is never written, not even when the machine is put away.
#include "images/image_fixture.hpp"

namespace kaplore::images {
namespace {

class ImageOverlay : public ImageTest {};

TEST_F(ImageOverlay, WritesStayInMemoryAndTheImageIsUntouched) {
    REQUIRE_IMAGE_TOOLS();
    fs::path image = at("hard.img"), files = at("files");
    spit(files / "old.txt", "old contents");
    ASSERT_TRUE(sh("mformat -C -i " + shell_quoted(image.string()) + " -f 1440 ::"));
    ASSERT_TRUE(sh("mcopy -i " + shell_quoted(image.string()) + " " + shell_quoted((files / "old.txt").string()) +
                   " ::OLD.TXT"));
    std::string bytes = slurp(image);
    auto stamp = fs::last_write_time(image);
    config.drives[2].kind = dos::DriveKind::hard;
    config.drives[2].root = image.string();
    config.drives[2].writes_in_memory = true;
    config.program = "C:\\KAPLORE.EXE";
    boot();
    ASSERT_EQ(machine->mkdir("C:\\DIR"), 0);
    ASSERT_EQ(write_file("C:\\DIR\\NEW.TXT", pattern_text(5000, 3)), 0);
    ASSERT_EQ(write_file("C:\\OLD.TXT", "replaced"), 0);
    std::string text;
    ASSERT_EQ(read_file("C:\\DIR\\NEW.TXT", text), 0);
    EXPECT_EQ(text, pattern_text(5000, 3));
    ASSERT_EQ(read_file("C:\\OLD.TXT", text), 0);
    EXPECT_EQ(text, "replaced");
    shut_down();
    EXPECT_EQ(slurp(image), bytes);
    EXPECT_EQ(fs::last_write_time(image), stamp);
    EXPECT_EQ(mtype(image, "OLD.TXT"), "old contents");
}

}  // namespace
}  // namespace kaplore::images
