// A disk image behind a drive whose writes are kept in memory: the machine reads back what it
// wrote, and the image file is never written, not even when the machine is put away.
#include "support/image_fixture.hpp"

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

// A medium kept in memory fills up as the medium itself would: the same short write, the
// same free space, for a floppy image and for a floppy folder alike.
struct Filled {
    std::size_t written = 0;
    uint16_t free_clusters = 0;
    bool operator==(const Filled&) const = default;
};

class OverlayFills : public ImageTest {
protected:
    Filled fill(bool in_memory) {
        config.drives[0].writes_in_memory = in_memory;
        boot();
        EXPECT_EQ(machine->mkdir("A:\\DIR"), 0);
        EXPECT_EQ(write_file("A:\\DIR\\ONE.BIN", pattern_text(300000, 1)), 0);
        EXPECT_EQ(machine->remove("A:\\OLD.TXT"), 0);
        Filled filled;
        int h = -1;
        EXPECT_EQ(machine->create("A:\\BIG.BIN", 0, h), 0);
        std::string big = pattern_text(2000000, 2);
        machine->write(h, big.data(), big.size(), filled.written);
        machine->close(h);
        dos::DiskFree free;
        EXPECT_EQ(machine->disk_free(1, free), 0);
        filled.free_clusters = free.free_clusters;
        shut_down();
        return filled;
    }
};

TEST_F(OverlayFills, AFloppyImageAsTheImageItself) {
    REQUIRE_IMAGE_TOOLS();
    fs::path files = at("files");
    spit(files / "old.txt", pattern_text(100000, 3));
    for (const char* name : {"kept.img", "real.img"}) {
        ASSERT_TRUE(sh("mformat -C -i " + shell_quoted(at(name).string()) + " -f 1440 ::"));
        ASSERT_TRUE(sh("mcopy -i " + shell_quoted(at(name).string()) + " " +
                       shell_quoted((files / "old.txt").string()) + " ::OLD.TXT"));
    }
    floppy(0, {at("kept.img")}, true);
    Filled kept = fill(true);
    floppy(0, {at("real.img")}, true);
    Filled real = fill(false);
    EXPECT_LT(real.written, 2000000u);
    EXPECT_EQ(kept, real);
}

TEST_F(OverlayFills, AFloppyFolderAsTheFolderItself) {
    for (const char* name : {"kept", "real"}) spit(at(name) / "OLD.TXT", pattern_text(100000, 3));
    floppy(0, {at("kept")});
    Filled kept = fill(true);
    floppy(0, {at("real")});
    Filled real = fill(false);
    EXPECT_LT(real.written, 2000000u);
    EXPECT_EQ(kept, real);
}

}  // namespace
}  // namespace kaplore::images
