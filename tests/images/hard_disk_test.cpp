// Hard-disk images made by dosfstools: a 32 MB FAT16 volume, whole or as the first partition
// behind a master boot record the test writes itself.
#include <cstdio>

#include "images/image_fixture.hpp"

namespace kaplore::images {
namespace {

// Runs the DOS machine on 32 MB FAT16 images and then judges the result with mtools and fsck.fat,
// which know nothing of the machine's own FAT code. Each test runs once per layout: make_disk
// builds the image, and offset tells the outside tools where the volume starts in it. The order
// matters throughout: configure drive C, boot, work through DOS calls, shut down, and only then
// inspect the image, since changes are written back when the run ends. Free-space figures must be
// taken while the machine is still running.
struct Layout {
    const char* name;
    bool partitioned;
    // GoogleTest finds this by argument lookup and prints the name in failures instead of the raw
    // bytes of the struct.
    friend void PrintTo(const Layout& l, std::ostream* out) { *out << l.name; }
};

class HardDisks : public ImageTest, public ::testing::WithParamInterface<Layout> {
protected:
    // In bytes, as the outside tools need it; partition_start counts 512-byte sectors.
    uint64_t offset() const { return GetParam().partitioned ? partition_start * 512 : 0; }
    // Uses EXPECT because the ASSERT macros return without a value and cannot be used in a
    // function that returns a path. A failed build is reported, but the path is still returned.
    fs::path make_disk() {
        fs::path image = at("hdd.img");
        if (GetParam().partitioned)
            EXPECT_TRUE(make_partitioned(image));
        else
            EXPECT_TRUE(sh("mkfs.fat -C -F 16 " + shell_quoted(image.string()) + " 32768"));
        return image;
    }
};

TEST_P(HardDisks, ATreeWrittenThroughDosReadsBackWithMtoolsAndPassesFsck) {
    REQUIRE_IMAGE_TOOLS();
    auto image = make_disk();
    // Taken before boot, to show both that the run leaves the file alone while it lasts and that
    // the first sector survives it.
    std::string before = slurp(image);
    config.drives[2].kind = dos::DriveKind::hard;
    config.drives[2].root = image.string();
    config.program = "C:\\KAPLORE.EXE";
    boot();
    ASSERT_EQ(machine->mkdir("C:\\APP"), 0);
    ASSERT_EQ(machine->mkdir("C:\\APP\\DATA"), 0);
    // Even numbers go to APP and odd ones to APP\DATA. Sizes grow by 4093 bytes, from 1000 for
    // file 0 to 160627 for file 39, so files end at varying places within a cluster.
    for (int i = 0; i < 40; ++i) {
        std::string dir = i % 2 ? "C:\\APP\\DATA\\" : "C:\\APP\\";
        ASSERT_EQ(write_file(dir + "FILE" + std::to_string(i) + ".BIN", pattern_text(1000 + i * 4093, i)), 0) << i;
    }
    // Removes eight files, four from each directory: 0, 10, 20 and 30 from APP, and 5, 15, 25 and
    // 35 from APP\DATA.
    for (int i = 0; i < 40; i += 5)
        ASSERT_EQ(machine->remove((i % 2 ? "C:\\APP\\DATA\\" : "C:\\APP\\") + std::string("FILE") + std::to_string(i) +
                                  ".BIN"),
                  0);
    ASSERT_EQ(write_file("C:\\AUTOEXEC.BAT", "PATH=C:\\APP\r\n"), 0);
    ASSERT_EQ(machine->set_attributes("C:\\AUTOEXEC.BAT", dos::attr::hidden | dos::attr::archive), 0);
    // Nothing reaches the original until the run ends.
    EXPECT_EQ(slurp(image), before);
    // Drive 3 is C here, counting from 1 with 0 as the current drive, while config.drives counts
    // from 0 and has C at index 2. The figure is read after the last change so that it can be
    // compared with fsck's.
    dos::DiskFree free;
    ASSERT_EQ(machine->disk_free(3, free), 0);
    shut_down();

    for (int i = 0; i < 40; ++i) {
        std::string path = std::string(i % 2 ? "APP/DATA/" : "APP/") + "FILE" + std::to_string(i) + ".BIN";
        // Multiples of five were removed, so mtype must print nothing for them.
        EXPECT_EQ(mtype(image, path, offset()), i % 5 ? pattern_text(1000 + i * 4093, i) : std::string()) << path;
    }
    EXPECT_EQ(mtype(image, "AUTOEXEC.BAT", offset()), "PATH=C:\\APP\r\n");
    auto report = fsck(image, offset());
    EXPECT_TRUE(fsck_clean(report)) << report;
    // fsck.fat counts the clusters in use as "USED/TOTAL clusters": the free count agrees.
    std::string used_total = std::to_string(free.total_clusters - free.free_clusters) + "/" +
                             std::to_string(free.total_clusters) + " clusters";
    EXPECT_NE(report.find(used_total), std::string::npos) << used_total << "\n" << report;
    std::string after = slurp(image);
    EXPECT_EQ(after.size(), before.size());
    // This sector is the volume's boot record on a whole image and the master boot record on a
    // partitioned one.
    EXPECT_EQ(after.substr(0, 512), before.substr(0, 512)) << "the boot record or partition table moved";
}

TEST_P(HardDisks, ReportsTheVolumeGeometry) {
    REQUIRE_IMAGE_TOOLS();
    auto image = make_disk();
    config.drives[2].kind = dos::DriveKind::hard;
    config.drives[2].root = image.string();
    config.program = "C:\\KAPLORE.EXE";
    boot();
    dos::DiskFree free;
    ASSERT_EQ(machine->disk_free(3, free), 0);
    EXPECT_EQ(free.bytes_per_sector, 512);
    // Holds only because the volume is freshly formatted and has no files or directories yet.
    EXPECT_EQ(free.total_clusters, free.free_clusters);
    // The bound is 32505856 bytes. A whole image has 33554432, which leaves 1 MiB for the boot
    // record, the FATs and the root directory.
    EXPECT_GT(free.total_bytes(), 31u << 20);
    std::vector<uint8_t> sector;
    // This call counts drives from 0, so 2 is C. Sector 0 is that of the volume, even behind a
    // partition table: bytes 54 to 61 of a FAT16 boot record hold the type name, padded with
    // spaces to eight.
    ASSERT_EQ(machine->read_sector0(2, sector), 0);
    EXPECT_EQ(std::string(sector.begin() + 54, sector.begin() + 62), "FAT16   ");
    bool removable = true;
    ASSERT_EQ(machine->ioctl_removable(3, removable), 0);
    EXPECT_FALSE(removable);
}

TEST_P(HardDisks, AFileStillBeingWrittenWhenTheRunEndsIsNotLeftHalfDone) {
    REQUIRE_IMAGE_TOOLS();
    auto image = make_disk();
    config.drives[2].kind = dos::DriveKind::hard;
    config.drives[2].root = image.string();
    config.program = "C:\\KAPLORE.EXE";
    boot();
    // The finished file shows that shutting down does write back, so the absence of PARTIAL.BIN
    // means something.
    ASSERT_EQ(write_file("C:\\DONE.TXT", "complete"), 0);
    int h = -1;
    std::size_t written = 0;
    std::string part = pattern_text(50000, 5);
    ASSERT_EQ(machine->create("C:\\PARTIAL.BIN", 0, h), 0);
    ASSERT_EQ(machine->write(h, part.data(), part.size(), written), 0);
    shut_down();  // the run ends with PARTIAL.BIN still open
    EXPECT_EQ(mtype(image, "DONE.TXT", offset()), "complete");
    EXPECT_EQ(mdir(image, "/", offset()).find("PARTIAL"), std::string::npos);
    // A missing directory entry is not enough: clusters still marked as used for the open file
    // would show up here.
    auto report = fsck(image, offset());
    EXPECT_TRUE(fsck_clean(report)) << report;
}

// A temporary removed while its handle is still open (a copy cut short) gives back every
// cluster written to it, and a new file made in its entry is not the removed one's.
TEST_P(HardDisks, AFileRemovedWhileOpenGivesItsClustersBack) {
    REQUIRE_IMAGE_TOOLS();
    auto image = make_disk();
    config.drives[2].kind = dos::DriveKind::hard;
    config.drives[2].root = image.string();
    config.program = "C:\\KAPLORE.EXE";
    boot();
    dos::DiskFree before, after;
    ASSERT_EQ(machine->disk_free(3, before), 0);
    int cut = -1;
    std::size_t written = 0;
    // The first text is 1 MiB, so its clusters make a clear difference to the free count; the
    // second differs in size and content, so the two files cannot be confused.
    std::string part = pattern_text(1 << 20, 2), next = pattern_text(300000, 4);
    ASSERT_EQ(machine->create_new("C:\\~KAP0000.TMP", 0, cut), 0);
    ASSERT_EQ(machine->write(cut, part.data(), part.size(), written), 0);
    ASSERT_EQ(machine->remove("C:\\~KAP0000.TMP"), 0);
    ASSERT_EQ(machine->disk_free(3, after), 0);
    // The space must come back at the removal, not when the handle closes, as it is never closed.
    EXPECT_EQ(after.free_clusters, before.free_clusters);
    ASSERT_EQ(write_file("C:\\~KAP0000.TMP", next), 0);
    EXPECT_NE(machine->write(cut, part.data(), 100, written), 0);  // the removed file takes nothing more
    shut_down();                                                   // with the removed file's handle still open

    EXPECT_EQ(mtype(image, "~KAP0000.TMP", offset()), next);
    auto report = fsck(image, offset());
    EXPECT_TRUE(fsck_clean(report)) << report;
    // fsck.fat uses this word when it frees clusters that belong to no file.
    EXPECT_EQ(report.find("Reclaimed"), std::string::npos) << report;
}

TEST_P(HardDisks, ADirectoryOfThousandsOfEntriesIsWrittenAndLookedUpByName) {
    REQUIRE_IMAGE_TOOLS();
    auto image = make_disk();
    // A long name from mtools sits among the entries: its parts go with its short name.
    spit(at("Long Name File.txt"), "long");
    // Made with mtools before boot, so that the directory already holds long-name entries when the
    // machine first reads it.
    ASSERT_TRUE(sh("mmd " + inside(image, "BIG", offset()) + " && mcopy " +
                   shell_quoted(at("Long Name File.txt").string()) + " " + inside(image, "BIG/", offset())));
    config.drives[2].kind = dos::DriveKind::hard;
    config.drives[2].root = image.string();
    config.program = "C:\\KAPLORE.EXE";
    boot();
    constexpr int count = 3000;
    auto name = [](int i) {
        char text[16];
        std::snprintf(text, sizeof text, "F%04d.TXT", i);
        return std::string(text);
    };
    // Each file contains its own name, so a lookup that lands on the wrong entry shows up in the
    // contents.
    for (int i = 0; i < count; ++i) ASSERT_EQ(write_file("C:\\BIG\\" + name(i), name(i)), 0) << i;
    // The short name that stands for "Long Name File.txt"; the listing after shutdown checks that
    // the long name went with it.
    ASSERT_EQ(machine->remove("C:\\BIG\\LONGNA~1.TXT"), 0);
    // Every seventh goes; new names fill the holes; renames within the directory and out of it.
    for (int i = 0; i < count; i += 7) ASSERT_EQ(machine->remove("C:\\BIG\\" + name(i)), 0) << i;
    for (int i = 0; i < 200; ++i) ASSERT_EQ(write_file("C:\\BIG\\N" + std::to_string(i) + ".DAT", "new"), 0) << i;
    ASSERT_EQ(machine->rename("C:\\BIG\\F0001.TXT", "C:\\BIG\\RENAMED.TXT"), 0);
    ASSERT_EQ(machine->rename("C:\\BIG\\F0002.TXT", "C:\\MOVED.TXT"), 0);
    int handle = -1;
    // F0003.TXT is still there, as 3 is neither a multiple of seven nor one of the renamed files,
    // so creating it anew must be refused.
    EXPECT_EQ(machine->create_new("C:\\BIG\\F0003.TXT", 0, handle), dos::err_file_exists);

    uint8_t attributes = 0;
    for (int i = 0; i < count; ++i) {
        // Files 1 and 2 were renamed away, so their old names must be as unknown as the removed
        // ones.
        bool gone = i % 7 == 0 || i == 1 || i == 2;
        EXPECT_EQ(machine->get_attributes("C:\\BIG\\" + name(i), attributes), gone ? dos::err_file_not_found : 0)
            << name(i);
    }
    std::string text;
    ASSERT_EQ(read_file("C:\\BIG\\RENAMED.TXT", text), 0);
    EXPECT_EQ(text, name(1));
    ASSERT_EQ(read_file("C:\\MOVED.TXT", text), 0);
    EXPECT_EQ(text, name(2));
    int listed = 0;
    dos::FindData found;
    // Attribute 0 asks for ordinary files only, so the "." and ".." directories are not counted.
    for (auto e = machine->find_first("C:\\BIG\\*.*", 0, found); e == 0; e = machine->find_next(found)) ++listed;
    // Less the removed and the moved out; the new ones and RENAMED.TXT.
    EXPECT_EQ(listed, count - (count + 6) / 7 - 2 + 200 + 1);
    shut_down();

    EXPECT_EQ(mtype(image, "BIG/F2999.TXT", offset()), name(2999));
    EXPECT_EQ(mtype(image, "BIG/N199.DAT", offset()), "new");
    EXPECT_EQ(mdir(image, "BIG", offset()).find("Long Name"), std::string::npos);
    auto report = fsck(image, offset());
    EXPECT_TRUE(fsck_clean(report)) << report;
}

INSTANTIATE_TEST_SUITE_P(Layouts, HardDisks, ::testing::Values(Layout{"Whole", false}, Layout{"Partitioned", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kaplore::images
