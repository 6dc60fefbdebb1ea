// An image drive's changes go through a journal beside the image: reads see them before they
// are in place, a process killed before the end leaves the image as it was and nothing beside
// it, and one killed halfway through putting them in place leaves a journal that the next open
// finishes, so the image holds exactly what an uninterrupted run leaves.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "dos/fat_layout.hpp"
#include "dos/image_journal.hpp"
#include "dos/image_store.hpp"
#include "support/image_fixture.hpp"

namespace kaplore::images {
namespace {

void kill_halfway(uint64_t done, uint64_t total) {
    if (done * 2 >= total) ::raise(SIGKILL);
}

// Runs `work` in a child process; its wait status.
int in_child(const std::function<void()>& work) {
    pid_t pid = ::fork();
    if (pid == 0) {
        work();
        ::_exit(0);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    return status;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Journal : public ImageTest {
protected:
    // A 16 MB FAT16 volume with a file of its own, and a copy of it in `twin`.
    void make_disks(const fs::path& disk, const fs::path& twin) {
        fs::create_directories(disk.parent_path());
        fs::create_directories(twin.parent_path());
        ASSERT_TRUE(sh("mkfs.fat -C -F 16 " + shell_quoted(disk.string()) + " 16384"));
        spit(at("old.txt"), pattern_text(90000, 1));
        ASSERT_TRUE(sh("mcopy " + shell_quoted(at("old.txt").string()) + " " + inside(disk, "OLD.TXT")));
        fs::copy_file(disk, twin);
    }

    // What a run does to C: files in two directories, the old file deleted. The clock is fixed
    // so that the killed run and its twin stamp their files alike.
    void change(const fs::path& disk) {
        hard(2, disk);
        config.fixed_date = dos::DosDate{1994, 6, 15, 3};
        config.fixed_time = dos::DosTime{10, 30, 0, 0};
        boot();
        ASSERT_EQ(machine->mkdir("C:\\APP"), 0);
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(write_file("C:\\APP\\F" + std::to_string(i) + ".DAT", pattern_text(150000 + 977 * i, i)), 0);
        ASSERT_EQ(write_file("C:\\README.TXT", "read me\r\n"), 0);
        ASSERT_EQ(machine->remove("C:\\OLD.TXT"), 0);
    }
};

TEST_F(Journal, AnApplyKilledHalfwayIsFinishedByTheNextOpen) {
    REQUIRE_IMAGE_TOOLS();
    fs::path disk = at("killed/hdd.img"), twin = at("whole/hdd.img");
    make_disks(disk, twin);
    std::string old_bytes = slurp(disk);

    int status = in_child([&] {
        change(disk);
        dos::set_journal_apply_hook(kill_halfway);
        shut_down();
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    ASSERT_EQ(in_child([&] { change(twin), shut_down(); }), 0);

    std::string new_bytes = slurp(twin), halfway = slurp(disk);
    ASSERT_NE(new_bytes, old_bytes);
    EXPECT_NE(halfway, old_bytes) << "the kill came before the apply";
    EXPECT_NE(halfway, new_bytes) << "the kill came after the apply";
    EXPECT_EQ(names_in(disk.parent_path()), (std::vector<std::string>{"hdd.img", "hdd.img.kaplore-journal"}));

    std::string problem;
    auto reopened = dos::open_image_file(disk.string(), false, problem);  // as kaplib reads a disk
    ASSERT_TRUE(reopened) << problem;
    reopened.reset();
    EXPECT_EQ(names_in(disk.parent_path()), std::vector<std::string>{"hdd.img"});
    EXPECT_TRUE(slurp(disk) == new_bytes) << "the image is not the uninterrupted run's";
    auto report = fsck(disk);
    EXPECT_TRUE(fsck_clean(report)) << report;
    EXPECT_EQ(mtype(disk, "APP/F5.DAT"), pattern_text(150000 + 977 * 5, 5));
    EXPECT_EQ(mtype(disk, "OLD.TXT"), "");
}

TEST_F(Journal, AProcessKilledBeforeTheEndLeavesTheImageAndNothingBesideIt) {
    REQUIRE_IMAGE_TOOLS();
    fs::path disk = at("c/hdd.img"), twin = at("twin/hdd.img");
    make_disks(disk, twin);
    std::string old_bytes = slurp(disk);
    int status = in_child([&] {
        change(disk);
        std::string text;
        if (read_file("C:\\APP\\F3.DAT", text) != 0 || text != pattern_text(150000 + 977 * 3, 3)) ::_exit(1);
        ::raise(SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_TRUE(slurp(disk) == old_bytes);
    EXPECT_EQ(names_in(disk.parent_path()), std::vector<std::string>{"hdd.img"});
}

// Writes at any offset and length, over blocks written before or not, read back through the
// journal before the commit and from the image after it, against the same writes in memory.
TEST_F(Journal, ReadsSeeTheWritesAndTheCommitPutsExactlyThemInPlace) {
    const std::size_t size = 64 * 1024 + 300;  // its last block is short
    std::string model = pattern_text(size, 9);
    spit(at("raw.img"), model);
    std::string problem;
    auto image = dos::open_image_file(at("raw.img").string(), true, problem);
    ASSERT_TRUE(image) << problem;
    const struct {
        uint64_t offset;
        std::size_t count;
    } writes[] = {{0, 512},     {700, 10},      {1000, 3000},     {511, 2},       {20000, 1},
                  {4096, 8192}, {size - 10, 10}, {size - 600, 400}, {30000, 20000}, {700, 5000}};
    unsigned seed = 0;
    for (const auto& w : writes) {
        std::string text = pattern_text(w.count, ++seed * 5);
        ASSERT_TRUE(image->write(w.offset, text.data(), text.size())) << w.offset;
        model.replace(std::size_t(w.offset), w.count, text);
        std::string seen(size, '\0');
        ASSERT_TRUE(image->read(0, seen.data(), size));
        ASSERT_TRUE(seen == model) << "after the write at " << w.offset;
    }
    std::string tail(300, '\0');
    ASSERT_TRUE(image->read(size - 300, tail.data(), tail.size()));
    EXPECT_EQ(tail, model.substr(size - 300));
    char past = 0;
    EXPECT_FALSE(image->write(size, &past, 1));
    EXPECT_FALSE(image->read(size - 1, tail.data(), 2));
    EXPECT_NE(slurp(at("raw.img")), model) << "a write reached the image before the commit";

    EXPECT_EQ(image->commit(), "");
    EXPECT_TRUE(slurp(at("raw.img")) == model);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"raw.img"});
    // A second run of the same store starts a journal of its own.
    ASSERT_TRUE(image->write(5, "xy", 2));
    model.replace(5, 2, "xy");
    EXPECT_EQ(image->commit(), "");
    EXPECT_TRUE(slurp(at("raw.img")) == model);
}

TEST_F(Journal, ADamagedJournalBesideTheImageIsRefused) {
    spit(at("raw.img"), pattern_text(8192, 2));
    const std::string damaged[] = {"", "not a journal at all", pattern_text(4000, 3)};
    for (const auto& text : damaged) {
        spit(at("raw.img.kaplore-journal"), text);
        std::string problem;
        EXPECT_FALSE(dos::open_image_file(at("raw.img").string(), true, problem));
        EXPECT_NE(problem.find("journal"), std::string::npos) << problem;
        EXPECT_EQ(slurp(at("raw.img")), pattern_text(8192, 2));
    }
}

}  // namespace
}  // namespace kaplore::images

namespace kaplore::images {
namespace {

// A run writes back only the sectors of the allocation table it changed: on a large volume the
// table is megabytes, and a small install must not put all of it through the journal.
TEST(AllocationTable, OnlyTheChangedEntriesAreWrittenBack) {
    struct Case {
        int bits;
        uint32_t cluster;
        std::size_t first, end;
    } cases[] = {{12, 701, 1051, 1053}, {12, 700, 1050, 1052}, {16, 700, 1400, 1402}, {32, 700, 2800, 2804}};
    for (const auto& c : cases) {
        dos::FatGeometry geometry;
        geometry.bits = c.bits;
        dos::FatTable table;
        table.load(std::vector<uint8_t>(8192, 0), geometry);
        EXPECT_TRUE(table.changed().empty()) << c.bits;
        table.set(c.cluster, 5);
        table.set(c.cluster, 6);
        EXPECT_EQ(table.changed().first, c.first) << c.bits;
        EXPECT_EQ(table.changed().end, c.end) << c.bits;
        EXPECT_EQ(table.get(c.cluster), 6u) << c.bits;
        table.set(3, 4);
        EXPECT_EQ(table.changed().first, std::size_t(c.bits == 12 ? 4 : c.bits / 8 * 3)) << c.bits;
        table.written_back();
        EXPECT_TRUE(table.changed().empty()) << c.bits;
    }
}

}  // namespace
}  // namespace kaplore::images
