// Files written in runs of clusters, over free space that mtools left in pieces, and a write
// that fills the disk: mtools reads back what DOS wrote and fsck.fat finds nothing.
#include "support/image_fixture.hpp"

namespace kaplore::images {
namespace {

class Runs : public ImageTest {
protected:
    // Writes `text` to `path` in pieces of `piece` bytes; the bytes the last write took.
    std::size_t write_in_pieces(const std::string& path, const std::string& text, std::size_t piece) {
        int h = -1;
        EXPECT_EQ(machine->create(path, 0, h), 0);
        std::size_t total = 0;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            std::size_t n = 0, want = std::min(piece, text.size() - at);
            EXPECT_EQ(machine->write(h, text.data() + at, want, n), 0);
            total += n;
            if (n < want) break;
        }
        EXPECT_EQ(machine->close(h), 0);
        return total;
    }
};

TEST_F(Runs, FilesWrittenAcrossPiecesOfFreeSpaceReadBackWithMtools) {
    REQUIRE_IMAGE_TOOLS();
    fs::path disk = at("hdd.img");
    ASSERT_TRUE(sh("mkfs.fat -C -F 16 " + shell_quoted(disk.string()) + " 16384"));
    // Files of 1 to 5 clusters of 2 KB; every other one deleted leaves holes of those sizes.
    for (int i = 0; i < 12; ++i) {
        spit(at("old.bin"), pattern_text(2048 * (i % 5 + 1) - 100, unsigned(i)));
        ASSERT_TRUE(sh("mcopy " + shell_quoted(at("old.bin").string()) + " " + inside(disk, "OLD" + std::to_string(i))));
    }
    for (int i = 0; i < 12; i += 2) ASSERT_TRUE(sh("mdel " + inside(disk, "OLD" + std::to_string(i))));
    hard(2, disk);
    boot();
    const struct {
        const char* name;
        std::size_t size, piece;
    } files[] = {{"WHOLE.BIN", 300000, 300000}, {"ODD.BIN", 123457, 5001}, {"SMALL.BIN", 1500, 512},
                 {"CLUSTER.BIN", 65536, 2048}};
    unsigned seed = 40;
    for (auto& f : files)
        ASSERT_EQ(write_in_pieces(std::string("C:\\") + f.name, pattern_text(f.size, ++seed), f.piece), f.size);
    // Part of a file written again, across clusters, from the middle.
    int h = -1;
    uint32_t position = 0;
    std::string middle = pattern_text(20000, 99);
    ASSERT_EQ(machine->open("C:\\WHOLE.BIN", dos::open_mode::read_write, h), 0);
    ASSERT_EQ(machine->seek(h, 100001, dos::Whence::begin, position), 0);
    std::size_t n = 0;
    ASSERT_EQ(machine->write(h, middle.data(), middle.size(), n), 0);
    ASSERT_EQ(machine->close(h), 0);
    std::string whole = pattern_text(300000, 41).replace(100001, middle.size(), middle);
    std::string seen;
    ASSERT_EQ(read_file("C:\\WHOLE.BIN", seen), 0);
    EXPECT_TRUE(seen == whole);
    shut_down();

    EXPECT_TRUE(mtype(disk, "WHOLE.BIN") == whole);
    seed = 40;
    for (auto& f : files)
        if (++seed > 41) {
            EXPECT_TRUE(mtype(disk, f.name) == pattern_text(f.size, seed)) << f.name;
        }
    EXPECT_EQ(mtype(disk, "OLD3"), pattern_text(2048 * 4 - 100, 3));
    auto report = fsck(disk);
    EXPECT_TRUE(fsck_clean(report)) << report;
}

TEST_F(Runs, AWriteThatFillsTheDiskKeepsWhatItWroteAndNoMore) {
    REQUIRE_IMAGE_TOOLS();
    fs::path disk = at("floppy.img");
    ASSERT_TRUE(sh("mkfs.fat -C " + shell_quoted(disk.string()) + " 720 >/dev/null"));
    hard(2, disk);
    boot();
    std::string text = pattern_text(1 << 20, 7);  // more than the disk holds
    std::size_t written = write_in_pieces("C:\\FULL.BIN", text, 300000);
    ASSERT_GT(written, 600000u);
    ASSERT_LT(written, text.size());
    dos::DiskFree free;
    ASSERT_EQ(machine->disk_free(3, free), 0);
    EXPECT_EQ(free.free_clusters, 0u);
    shut_down();
    EXPECT_TRUE(mtype(disk, "FULL.BIN") == text.substr(0, written));
    auto report = fsck(disk);
    EXPECT_TRUE(fsck_clean(report)) << report;
}

}  // namespace
}  // namespace kaplore::images
