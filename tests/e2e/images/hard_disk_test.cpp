// Hard-disk images made by dosfstools: a 32 MB FAT16 volume and FAT32 volumes of 4 KB and
// 32 KB clusters, whole or as the first partition behind a master boot record the test writes
// itself; a disk of two partitions; what function 36h shows of a large FAT32 volume.
#include <cstdio>

#include "support/image_fixture.hpp"

namespace kaplore::images {
namespace {

struct Layout {
    const char* name;
    bool partitioned;
    int cluster_kb = 0;  // a FAT32 volume of these clusters; 0: FAT16
    friend void PrintTo(const Layout& l, std::ostream* out) { *out << l.name; }
};

class HardDisks : public ImageTest, public ::testing::WithParamInterface<Layout> {
protected:
    uint64_t offset() const { return GetParam().partitioned ? partition_start * 512 : 0; }
    fs::path make_disk() {
        fs::path image = at("hdd.img");
        if (GetParam().cluster_kb)
            EXPECT_TRUE(make_fat32(image, GetParam().cluster_kb, GetParam().partitioned));
        else if (GetParam().partitioned)
            EXPECT_TRUE(make_partitioned(image));
        else
            EXPECT_TRUE(sh("mkfs.fat -C -F 16 " + shell_quoted(image.string()) + " 32768"));
        return image;
    }
};

TEST_P(HardDisks, ATreeWrittenThroughDosReadsBackWithMtoolsAndPassesFsck) {
    REQUIRE_IMAGE_TOOLS();
    auto image = make_disk();
    // What the run can have written: the tables, the root and the first files (the volumes
    // are sparse, up to 2 GB).
    auto written = [&] { return slurp_part(image, 0, offset() + (16 << 20)); };
    std::string before = written();
    auto size_before = fs::file_size(image);
    config.drives[2].kind = dos::DriveKind::hard;
    config.drives[2].root = image.string();
    config.program = "C:\\KAPLORE.EXE";
    boot();
    ASSERT_EQ(machine->mkdir("C:\\APP"), 0);
    ASSERT_EQ(machine->mkdir("C:\\APP\\DATA"), 0);
    for (int i = 0; i < 40; ++i) {
        std::string dir = i % 2 ? "C:\\APP\\DATA\\" : "C:\\APP\\";
        ASSERT_EQ(write_file(dir + "FILE" + std::to_string(i) + ".BIN", pattern_text(1000 + i * 4093, i)), 0) << i;
    }
    for (int i = 0; i < 40; i += 5)
        ASSERT_EQ(machine->remove((i % 2 ? "C:\\APP\\DATA\\" : "C:\\APP\\") + std::string("FILE") + std::to_string(i) +
                                  ".BIN"),
                  0);
    ASSERT_EQ(write_file("C:\\AUTOEXEC.BAT", "PATH=C:\\APP\r\n"), 0);
    ASSERT_EQ(machine->set_attributes("C:\\AUTOEXEC.BAT", dos::attr::hidden | dos::attr::archive), 0);
    // Nothing reaches the original until the run ends.
    EXPECT_TRUE(written() == before);
    dos::DiskFree free;
    ASSERT_EQ(machine->disk_free(3, free), 0);
    shut_down();

    for (int i = 0; i < 40; ++i) {
        std::string path = std::string(i % 2 ? "APP/DATA/" : "APP/") + "FILE" + std::to_string(i) + ".BIN";
        EXPECT_EQ(mtype(image, path, offset()), i % 5 ? pattern_text(1000 + i * 4093, i) : std::string()) << path;
    }
    EXPECT_EQ(mtype(image, "AUTOEXEC.BAT", offset()), "PATH=C:\\APP\r\n");
    auto report = fsck(image, offset());
    EXPECT_TRUE(fsck_clean(report)) << report;
    // fsck.fat counts the clusters in use as "USED/TOTAL clusters": the free count agrees, in
    // the clusters function 36h shows (a FAT32 volume's doubled, see below).
    auto counts = report.find(" files, ");
    ASSERT_NE(counts, std::string::npos) << report;
    unsigned long used = 0, total = 0;
    ASSERT_EQ(std::sscanf(report.c_str() + counts, " files, %lu/%lu clusters", &used, &total), 2) << report;
    unsigned long own = GetParam().cluster_kb ? unsigned(GetParam().cluster_kb) * 2 : free.sectors_per_cluster;
    unsigned long factor = free.sectors_per_cluster / own;
    EXPECT_EQ(free.total_clusters, std::min(total / factor, 65535ul));
    EXPECT_EQ(free.free_clusters, std::min((total - used) / factor, 65535ul));
    std::string after = written();
    EXPECT_EQ(fs::file_size(image), size_before);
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
    // Nothing is used but FAT32's root cluster (gone when the count is halved or capped).
    EXPECT_LE(free.total_clusters - free.free_clusters, GetParam().cluster_kb ? 1 : 0);
    EXPECT_GT(free.total_bytes(), 31u << 20);
    std::vector<uint8_t> sector;
    ASSERT_EQ(machine->read_sector0(2, sector), 0);
    std::size_t type_at = GetParam().cluster_kb ? 82 : 54;
    EXPECT_EQ(std::string(sector.begin() + long(type_at), sector.begin() + long(type_at) + 8),
              GetParam().cluster_kb ? "FAT32   " : "FAT16   ");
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
    ASSERT_EQ(write_file("C:\\DONE.TXT", "complete"), 0);
    int h = -1;
    std::size_t written = 0;
    std::string part = pattern_text(50000, 5);
    ASSERT_EQ(machine->create("C:\\PARTIAL.BIN", 0, h), 0);
    ASSERT_EQ(machine->write(h, part.data(), part.size(), written), 0);
    shut_down();  // the run ends with PARTIAL.BIN still open
    EXPECT_EQ(mtype(image, "DONE.TXT", offset()), "complete");
    EXPECT_EQ(mdir(image, "/", offset()).find("PARTIAL"), std::string::npos);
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
    std::string part = pattern_text(1 << 20, 2), next = pattern_text(300000, 4);
    ASSERT_EQ(machine->create_new("C:\\~KAP0000.TMP", 0, cut), 0);
    ASSERT_EQ(machine->write(cut, part.data(), part.size(), written), 0);
    ASSERT_EQ(machine->remove("C:\\~KAP0000.TMP"), 0);
    ASSERT_EQ(machine->disk_free(3, after), 0);
    EXPECT_EQ(after.free_clusters, before.free_clusters);
    ASSERT_EQ(write_file("C:\\~KAP0000.TMP", next), 0);
    EXPECT_NE(machine->write(cut, part.data(), 100, written), 0);  // the removed file takes nothing more
    shut_down();                                                   // with the removed file's handle still open

    EXPECT_EQ(mtype(image, "~KAP0000.TMP", offset()), next);
    auto report = fsck(image, offset());
    EXPECT_TRUE(fsck_clean(report)) << report;
    EXPECT_EQ(report.find("Reclaimed"), std::string::npos) << report;
}

TEST_P(HardDisks, ADirectoryOfThousandsOfEntriesIsWrittenAndLookedUpByName) {
    REQUIRE_IMAGE_TOOLS();
    auto image = make_disk();
    // A long name from mtools sits among the entries: its parts go with its short name.
    spit(at("Long Name File.txt"), "long");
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
    for (int i = 0; i < count; ++i) ASSERT_EQ(write_file("C:\\BIG\\" + name(i), name(i)), 0) << i;
    ASSERT_EQ(machine->remove("C:\\BIG\\LONGNA~1.TXT"), 0);
    // Every seventh goes; new names fill the holes; renames within the directory and out of it.
    for (int i = 0; i < count; i += 7) ASSERT_EQ(machine->remove("C:\\BIG\\" + name(i)), 0) << i;
    for (int i = 0; i < 200; ++i) ASSERT_EQ(write_file("C:\\BIG\\N" + std::to_string(i) + ".DAT", "new"), 0) << i;
    ASSERT_EQ(machine->rename("C:\\BIG\\F0001.TXT", "C:\\BIG\\RENAMED.TXT"), 0);
    ASSERT_EQ(machine->rename("C:\\BIG\\F0002.TXT", "C:\\MOVED.TXT"), 0);
    int handle = -1;
    EXPECT_EQ(machine->create_new("C:\\BIG\\F0003.TXT", 0, handle), dos::err_file_exists);

    uint8_t attributes = 0;
    for (int i = 0; i < count; ++i) {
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

// FAT32's root is a chain of clusters: it grows past its first cluster (128 entries of 4 KB,
// 1024 of 32 KB) as a subdirectory does, and the free-space summary follows every change.
TEST_P(HardDisks, TheRootGrowsAndTheFreeSpaceSummaryFollows) {
    REQUIRE_IMAGE_TOOLS();
    if (!GetParam().cluster_kb) GTEST_SKIP() << "a FAT16 root has a fixed size";
    auto image = make_disk();
    spit(at("before.txt"), "put there by mtools");
    ASSERT_TRUE(sh("mcopy " + shell_quoted(at("before.txt").string()) + " " + inside(image, "BEFORE.TXT", offset())));
    config.drives[2].kind = dos::DriveKind::hard;
    config.drives[2].root = image.string();
    config.program = "C:\\KAPLORE.EXE";
    boot();
    std::string text;
    ASSERT_EQ(read_file("C:\\BEFORE.TXT", text), 0);
    EXPECT_EQ(text, "put there by mtools");
    int count = GetParam().cluster_kb * 32 + 40;
    for (int i = 0; i < count; ++i) ASSERT_EQ(write_file("C:\\R" + std::to_string(i) + ".TXT", std::to_string(i)), 0);
    ASSERT_EQ(machine->mkdir("C:\\SUB"), 0);
    ASSERT_EQ(write_file("C:\\SUB\\BIG.BIN", pattern_text(300000, 3)), 0);
    ASSERT_EQ(machine->remove("C:\\R0.TXT"), 0);
    shut_down();

    EXPECT_EQ(mtype(image, "R" + std::to_string(count - 1) + ".TXT", offset()), std::to_string(count - 1));
    EXPECT_TRUE(mtype(image, "SUB/BIG.BIN", offset()) == pattern_text(300000, 3));
    EXPECT_EQ(mtype(image, "BEFORE.TXT", offset()), "put there by mtools");
    EXPECT_EQ(mdir(image, "/", offset()).find("R0.TXT"), std::string::npos);
    auto report = fsck(image, offset());
    EXPECT_TRUE(fsck_clean(report)) << report;
    // The summary's copy beside the boot sector's backup (sectors 1 and 7) says the same.
    std::string bytes = slurp_part(image, offset(), 8 * 512);
    EXPECT_EQ(bytes.substr(512 + 488, 8), bytes.substr(7 * 512 + 488, 8));
    EXPECT_EQ(bytes.substr(0, 90), bytes.substr(6 * 512, 90)) << "the boot sector and its backup differ";
}

INSTANTIATE_TEST_SUITE_P(Layouts, HardDisks,
                         ::testing::Values(Layout{"Whole", false}, Layout{"Partitioned", true},
                                           Layout{"Fat32Whole4K", false, 4}, Layout{"Fat32Partitioned4K", true, 4},
                                           Layout{"Fat32Whole32K", false, 32}, Layout{"Fat32Partitioned32K", true, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

// A disk of two partitions, FAT16 then FAT32, made by hand: the second is the drive when the
// configuration names it, and the first is left as it was.
TEST_F(ImageTest, TheSecondPartitionOfATwoPartitionDiskIsTheDrive) {
    REQUIRE_IMAGE_TOOLS();
    fs::path image = at("two.img");
    ASSERT_TRUE(make_two_partitions(image));
    constexpr uint32_t second = second_partition;
    std::string first_before = slurp_part(image, 0, uint64_t(second) * 512);

    config.drives[2].kind = dos::DriveKind::hard;
    config.drives[2].root = image.string();
    config.drives[2].partition = 2;
    config.program = "C:\\KAPLORE.EXE";
    boot();
    std::string text;
    EXPECT_EQ(read_file("C:\\ONE.TXT", text), dos::err_file_not_found);
    ASSERT_EQ(machine->mkdir("C:\\APP"), 0);
    ASSERT_EQ(write_file("C:\\APP\\TWO.TXT", "second"), 0);
    std::vector<uint8_t> sector;
    ASSERT_EQ(machine->read_sector0(2, sector), 0);
    EXPECT_EQ(std::string(sector.begin() + 82, sector.begin() + 90), "FAT32   ");
    shut_down();

    config.drives[2].partition = 0;  // unnamed: the first
    boot();
    EXPECT_EQ(read_file("C:\\ONE.TXT", text), 0);
    EXPECT_EQ(text, "first");
    shut_down();

    EXPECT_EQ(mtype(image, "APP/TWO.TXT", uint64_t(second) * 512), "second");
    EXPECT_TRUE(slurp_part(image, 0, uint64_t(second) * 512) == first_before) << "the first partition was written";
    auto report = fsck(image, uint64_t(second) * 512);
    EXPECT_TRUE(fsck_clean(report)) << report;
}

// A FAT32 volume whose tables are not mirrored (flags 81h: only the second is in use) is read
// from that table and written to it alone.
TEST_F(ImageTest, AnUnmirroredFat32TableIsTheOnlyOneWritten) {
    REQUIRE_IMAGE_TOOLS();
    fs::path image = at("one.img");
    ASSERT_TRUE(make_fat32(image, 4, false));
    std::string boot_sector = slurp_part(image, 0, 512);
    auto u32 = [&](std::size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(boot_sector[at + std::size_t(i)]);
        return v;
    };
    uint64_t reserved = uint8_t(boot_sector[14]) | uint8_t(boot_sector[15]) << 8, fat_bytes = u32(36) * 512ull;
    {
        std::fstream io(image, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp(40);
        io.write("\x81\x00", 2);
    }
    auto table = [&](int copy) { return slurp_part(image, reserved * 512 + uint64_t(copy) * fat_bytes, 4096); };
    std::string first_before = table(0);
    hard(2, image);
    config.program = "C:\\KAPLORE.EXE";
    boot();
    ASSERT_EQ(write_file("C:\\NEW.BIN", pattern_text(20000, 1)), 0);
    shut_down();
    EXPECT_TRUE(table(0) == first_before) << "the table not in use was written";
    EXPECT_FALSE(table(1) == first_before);
    boot();
    std::string text;
    ASSERT_EQ(read_file("C:\\NEW.BIN", text), 0);
    EXPECT_TRUE(text == pattern_text(20000, 1));
}

// Function 36h of a FAT32 volume: clusters doubled (halving their count) while more than
// 65535 and under 32 KB, then both counts capped, so no volume shows more than 2 GB.
TEST_F(ImageTest, ALargeFat32VolumeShowsAsFunction36hOfLaterDosShowsIt) {
    REQUIRE_IMAGE_TOOLS();
    struct Case {
        uint64_t volume_mb;
        int cluster_kb;
        uint16_t shown_sectors;  // per cluster
        bool capped;             // more than 65535 clusters of 32 KB
    };
    for (auto c : {Case{300, 4, 16, false}, Case{2100, 32, 64, true}, Case{8192, 4, 64, true}}) {
        SCOPED_TRACE(std::to_string(c.volume_mb) + " MB of " + std::to_string(c.cluster_kb) + " KB clusters");
        fs::path image = at("big.img");
        fs::remove(image);
        ASSERT_TRUE(sh("truncate -s " + std::to_string(c.volume_mb) + "M " + shell_quoted(image.string()) +
                       " && mkfs.fat -F 32 -s " + std::to_string(c.cluster_kb * 2) + " " +
                       shell_quoted(image.string())));
        config.drives[2].kind = dos::DriveKind::hard;
        config.drives[2].root = image.string();
        config.program = "C:\\KAPLORE.EXE";
        boot();
        dos::DiskFree free;
        ASSERT_EQ(machine->disk_free(3, free), 0);
        shut_down();
        EXPECT_EQ(free.bytes_per_sector, 512);
        EXPECT_EQ(free.sectors_per_cluster, c.shown_sectors);
        uint64_t volume = c.volume_mb << 20, shown = free.total_bytes();
        if (c.capped) {
            EXPECT_EQ(free.total_clusters, 65535);
            EXPECT_EQ(free.free_clusters, 65535);
        } else {
            EXPECT_LT(shown, volume);
            EXPECT_GT(shown, volume - volume / 50);  // less the tables, and half a cluster at most
            EXPECT_GE(free.free_clusters, free.total_clusters - 1);  // the root's cluster, halved
        }
    }
}

}  // namespace
}  // namespace kaplore::images
