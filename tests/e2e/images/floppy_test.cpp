// Floppy images of every standard geometry, made by mtools: the machine reads what mtools
// wrote (names, sizes, dates, attributes, the label, long names skipped), writes through DOS
// calls, and mtools and fsck.fat read the result back.
#include <algorithm>

#include "support/image_fixture.hpp"

namespace kaplore::images {
namespace {

// DOS keeps a date as years since 1980 above 4 bits of month and 5 of day, here 14 * 512 + 6 * 32
// + 15 = 7375, and a time as hours, minutes and two-second units. Both must match the touch
// command in make_disk.
constexpr uint16_t packed_date = ((1994 - 1980) << 9) | (6 << 5) | 15;  // 1994-06-15
constexpr uint16_t packed_time = (10 << 11) | (30 << 5);                // 10:30:00

struct Geometry {
    const char* name;
    // Options pasted unquoted into the mformat command, since one string may hold several of them.
    const char* mformat;
    // Found by GoogleTest when it prints the parameter, which would otherwise appear as raw bytes.
    friend void PrintTo(const Geometry& g, std::ostream* out) { *out << g.name; }
};

// DMF has no size option here and is spelled out: 80 tracks, 2 heads and 21 sectors make 3360
// sectors or 1680 KB, with 4 sectors a cluster. Its root is a single sector, 16 entries, so tests
// that make many files must put them in a subdirectory.
const Geometry geometries[] = {
    {"160K", "-f 160"},   {"180K", "-f 180"},   {"320K", "-f 320"},
    {"360K", "-f 360"},   {"720K", "-f 720"},   {"1200K", "-f 1200"},
    {"1440K", "-f 1440"}, {"2880K", "-f 2880"}, {"DMF", "-t 80 -h 2 -s 21 -c 4 -r 1"},
};

class Floppies : public ImageTest, public ::testing::WithParamInterface<Geometry> {
protected:
    // A disk as a user would make one: files, a nested directory, a long name, attributes.
    fs::path make_disk() {
        fs::path image = at("disk.img"), files = at("files");
        spit(files / "a.txt", pattern_text(3000, 1));
        spit(files / "sub" / "deep" / "b.bin", pattern_text(20000, 2));
        spit(files / "Long Name File.txt", "long\r\n");
        spit(files / "empty.dat", "");
        // Run once all files exist, because writing them would set new dates. The -m of mcopy
        // below then carries these dates into the image.
        EXPECT_TRUE(sh("find " + shell_quoted(files.string()) + " -exec touch -d '1994-06-15 10:30:00' {} +"));
        EXPECT_TRUE(sh("mformat -C -i " + shell_quoted(image.string()) + " " + GetParam().mformat + " -v KAPDISK ::"));
        EXPECT_TRUE(sh("cd " + shell_quoted(files.string()) + " && mcopy -s -m -i " + shell_quoted(image.string()) +
                       " a.txt sub 'Long Name File.txt' empty.dat ::"));
        // The attributes are set in the image after the copy. Later tests rely on them: A.TXT must
        // refuse deletion, and EMPTY.DAT must stay out of a plain search.
        EXPECT_TRUE(sh("mattrib -i " + shell_quoted(image.string()) + " +r ::a.txt"));
        EXPECT_TRUE(sh("mattrib -i " + shell_quoted(image.string()) + " +h ::empty.dat"));
        return image;
    }

    std::vector<dos::FindData> find_all(const std::string& pattern, uint8_t attributes) {
        std::vector<dos::FindData> found;
        dos::FindData data;
        // Any nonzero code ends the loop, so an error in the middle shows up as a shorter list,
        // which the callers' counts then catch.
        for (auto e = machine->find_first(pattern, attributes, data); e == 0; e = machine->find_next(data))
            found.push_back(data);
        return found;
    }
};

TEST_P(Floppies, ReadsWhatMtoolsWrote) {
    REQUIRE_IMAGE_TOOLS();
    auto image = make_disk();
    floppy(0, {image});
    boot();
    std::string text;
    ASSERT_EQ(read_file("A:\\A.TXT", text), 0);
    EXPECT_EQ(text, pattern_text(3000, 1));
    // Lower case and forward slashes must reach the same file as the usual DOS spelling.
    ASSERT_EQ(read_file("a:/sub/deep/b.bin", text), 0);
    EXPECT_EQ(text, pattern_text(20000, 2));

    std::vector<std::string> names;
    for (auto& f : find_all("A:\\*.*", dos::attr::hidden | dos::attr::system | dos::attr::directory)) {
        names.push_back(f.name);
        if (f.name == "A.TXT") {
            EXPECT_EQ(f.size, 3000u);
            EXPECT_EQ(f.date, packed_date);
            EXPECT_EQ(f.time, packed_time);
            EXPECT_TRUE(f.attributes & dos::attr::read_only);
        }
        if (f.name == "EMPTY.DAT") {
            EXPECT_TRUE(f.attributes & dos::attr::hidden);
        }
        if (f.name == "SUB") {
            EXPECT_TRUE(f.attributes & dos::attr::directory);
        }
    }
    // The long name's parts are skipped: only its short alias shows.
    ASSERT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
    EXPECT_EQ(std::count(names.begin(), names.end(), "LONGNA~1.TXT"), 1);
    // A.TXT and the short alias remain. Read-only does not hide a file, so A.TXT is found without
    // asking for that attribute.
    EXPECT_EQ(find_all("A:\\*.*", 0).size(), 2u);  // hidden files and directories only when asked for
    auto label = find_all("A:\\*.*", dos::attr::volume);
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0].name, "KAPDISK");
    auto dots = find_all("A:\\SUB\\*.*", dos::attr::directory);
    ASSERT_GE(dots.size(), 3u);
    EXPECT_EQ(dots[0].name, ".");
    EXPECT_EQ(dots[1].name, "..");

    dos::DiskFree free;
    // disk_free counts drives from 1 for A:, while floppy() and read_sector0 count from 0.
    ASSERT_EQ(machine->disk_free(1, free), 0);
    EXPECT_EQ(free.bytes_per_sector, 512);
    EXPECT_LT(free.total_bytes(), fs::file_size(image));  // the data area: the system area is not counted
    EXPECT_GT(free.total_bytes(), fs::file_size(image) * 9 / 10);
    EXPECT_LT(free.free_bytes(), free.total_bytes() - 3000);
    std::vector<uint8_t> boot_sector;
    ASSERT_EQ(machine->read_sector0(0, boot_sector), 0);
    std::string bytes = slurp(image);
    EXPECT_EQ(boot_sector, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 512));
}

TEST_P(Floppies, ImagesAreWriteProtectedUnlessAskedOtherwise) {
    REQUIRE_IMAGE_TOOLS();
    auto image = make_disk();
    std::string before = slurp(image);
    floppy(0, {image});
    boot();
    EXPECT_TRUE(machine->write_protected(0));
    EXPECT_EQ(write_file("A:\\NEW.TXT", "x"), dos::err_write_protect);
    EXPECT_EQ(machine->remove("A:\\EMPTY.DAT"), dos::err_write_protect);
    EXPECT_EQ(machine->mkdir("A:\\DIR"), dos::err_write_protect);
    shut_down();
    // Refusing the calls is not enough: the file on the host must also be byte for byte the same
    // after the shutdown.
    EXPECT_EQ(slurp(image), before);
}

TEST_P(Floppies, WritesThatMtoolsAndFsckReadBack) {
    REQUIRE_IMAGE_TOOLS();
    auto image = make_disk();
    floppy(0, {image}, true);
    boot();
    ASSERT_EQ(machine->mkdir("A:\\NEW"), 0);
    ASSERT_EQ(write_file("A:\\NEW\\OUT.TXT", pattern_text(5000, 3)), 0);
    // Seven bytes replace 20000, so nearly all of the old chain has to be freed; fsck.fat at the
    // end reports clusters left without an owner.
    ASSERT_EQ(write_file("A:\\SUB\\DEEP\\B.BIN", "shorter"), 0);  // truncates a 20000-byte file
    ASSERT_EQ(machine->remove("A:\\EMPTY.DAT"), 0);
    // This rename moves the entry to another directory and starts from a file that has long-name
    // entries, while the next one stays within its directory.
    ASSERT_EQ(machine->rename("A:\\LONGNA~1.TXT", "A:\\NEW\\MOVED.TXT"), 0);
    ASSERT_EQ(machine->rename("A:\\NEW\\OUT.TXT", "A:\\NEW\\KEPT.TXT"), 0);
    EXPECT_EQ(machine->remove("A:\\A.TXT"), dos::err_access_denied);  // read-only
    EXPECT_EQ(machine->rmdir("A:\\SUB"), dos::err_access_denied);     // not empty
    int h = -1;
    // Reopened just to set the date: the file was written and closed before, so no later write can
    // replace the date that mdir is asked for below.
    ASSERT_EQ(machine->open("A:\\NEW\\KEPT.TXT", dos::open_mode::read_write, h), 0);
    ASSERT_EQ(machine->set_file_time(h, packed_date, packed_time), 0);
    ASSERT_EQ(machine->close(h), 0);
    // Many files, so that a subdirectory grows past its first cluster.
    for (int i = 0; i < 70; ++i)
        ASSERT_EQ(write_file("A:\\NEW\\F" + std::to_string(i) + ".DAT", pattern_text(100 + i * 37, i)), 0) << i;
    ASSERT_EQ(machine->mkdir("A:\\GONE"), 0);
    ASSERT_EQ(machine->rmdir("A:\\GONE"), 0);
    shut_down();

    // The checks through mtools start after the shutdown, when the machine has finished with the
    // image.
    EXPECT_EQ(mtype(image, "NEW/KEPT.TXT"), pattern_text(5000, 3));
    EXPECT_EQ(mtype(image, "SUB/DEEP/B.BIN"), "shorter");
    EXPECT_EQ(mtype(image, "NEW/MOVED.TXT"), "long\r\n");
    EXPECT_EQ(mtype(image, "A.TXT"), pattern_text(3000, 1));
    // Samples files 0, 23, 46 and 69, so both the first and the last are among them.
    for (int i = 0; i < 70; i += 23)
        EXPECT_EQ(mtype(image, "NEW/F" + std::to_string(i) + ".DAT"), pattern_text(100 + i * 37, i));
    std::string listing = mdir(image, "/");
    EXPECT_EQ(listing.find("EMPTY"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("GONE"), std::string::npos) << listing;
    EXPECT_NE(testing::run_output("mdir " + inside(image, "NEW/KEPT.TXT")).find("1994-06-15  10:30"),
              std::string::npos);
    auto report = fsck(image);
    EXPECT_TRUE(fsck_clean(report)) << report;
}

TEST_P(Floppies, AFullDiskGivesAShortCount) {
    REQUIRE_IMAGE_TOOLS();
    auto image = make_disk();
    floppy(0, {image}, true);
    boot();
    int h = -1;
    ASSERT_EQ(machine->create("A:\\BIG.DAT", 0, h), 0);
    std::string block = pattern_text(64 * 1024, 4);
    std::size_t written = 0, total = 0;
    do {
        // A full disk is not an error here: the call still returns 0 and only the count falls
        // short. That short count ends the loop, and the total includes it.
        ASSERT_EQ(machine->write(h, block.data(), block.size(), written), 0);
        total += written;
    } while (written == block.size());
    ASSERT_EQ(machine->close(h), 0);
    dos::DiskFree free;
    ASSERT_EQ(machine->disk_free(1, free), 0);
    // The short write must have used up the last free cluster, not given up early.
    EXPECT_EQ(free.free_clusters, 0);
    shut_down();
    // The size in the directory entry must equal the sum of the counts the writes reported, the
    // short one included.
    EXPECT_EQ(mtype(image, "BIG.DAT").size(), total);
    auto report = fsck(image);
    EXPECT_TRUE(fsck_clean(report)) << report;
}

// Two handles of one file, and a rename and a delete while it is open, agree with each other.
TEST_P(Floppies, HandlesOfOneOpenFileShareItsEntry) {
    REQUIRE_IMAGE_TOOLS();
    auto image = make_disk();
    floppy(0, {image}, true);
    boot();
    int writer = -1, reader = -1;
    ASSERT_EQ(machine->create("A:\\SHARED.TXT", 0, writer), 0);
    ASSERT_EQ(machine->open("A:\\SHARED.TXT", dos::open_mode::read, reader), 0);
    std::string text = pattern_text(4000, 6);
    std::size_t n = 0;
    ASSERT_EQ(machine->write(writer, text.data(), text.size(), n), 0);
    std::string got(text.size(), '\0');
    // The reader was opened while the file was still empty and the writer has not closed it, so
    // the full count proves that both handles see the same current size.
    ASSERT_EQ(machine->read(reader, got.data(), got.size(), n), 0);
    EXPECT_EQ(n, text.size());
    EXPECT_EQ(got, text);
    // Both handles are still open. Closing them afterwards must update the entry in its new place
    // and not bring the old one back.
    ASSERT_EQ(machine->rename("A:\\SHARED.TXT", "A:\\SUB\\MOVED.TXT"), 0);
    ASSERT_EQ(machine->close(reader), 0);
    ASSERT_EQ(machine->close(writer), 0);

    int h = -1;
    ASSERT_EQ(machine->create("A:\\DOOMED.TXT", 0, h), 0);
    ASSERT_EQ(machine->remove("A:\\DOOMED.TXT"), 0);
    // With its entry gone, the open handle must refuse to write, or clusters would be taken that
    // no file owns.
    EXPECT_NE(machine->write(h, text.data(), 10, n), 0);
    machine->close(h);
    shut_down();
    EXPECT_EQ(mtype(image, "SUB/MOVED.TXT"), text);
    std::string listing = mdir(image, "/");
    EXPECT_EQ(listing.find("SHARED"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("DOOMED"), std::string::npos) << listing;
    auto report = fsck(image);
    EXPECT_TRUE(fsck_clean(report)) << report;
}

// Runs each test above once per geometry. The generator names the runs by geometry, as GoogleTest
// would otherwise number them; such names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Geometries, Floppies, ::testing::ValuesIn(geometries),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kaplore::images
