// Disks and drives: space figures, IOCTL, sector 0, floppy media, directories, and the
// critical-error path (empty drive, write protection, injected faults).
#include "dos/faults.hpp"
#include "dos_fixture.hpp"

namespace kaplore::dos::testing {
namespace {

// Collects critical errors in reports. The list is not emptied between calls, so a test that
// counts them again clears it first.
class Disk : public DosTest {
protected:
    // Installs a handler that records what it is told.
    void record_critical_errors() {
        // Going through m() builds the machine if there is none yet, so the tests set up their
        // drives before calling this. The handler belongs to that machine and is lost with the
        // next boot().
        m().set_critical_handler([this](const CriticalError& e) { reports.push_back(e); });
    }
    std::vector<CriticalError> reports;
};

// Clusters are bytes divided by sectors per cluster times 512. For 100 MB with 4 sectors that is
// 104857600 / 2048 = 51200. The 8 GB disk would have 262144 clusters of 32 KB and is cut to 65535,
// while its 1 MB free is still exact at 32. Free space rounds down: 1000 bytes hold one whole
// cluster of 512.
TEST_F(Disk, FreeSpaceFromTheProfileAsFunction36hReportsIt) {
    struct Case {
        uint64_t total, free;
        uint16_t spc, total_clusters, free_clusters;
    } cases[] = {
        {1457664, 1457664, 1, 2847, 2847},
        {100u << 20, 10u << 20, 4, 51200, 5120},
        {uint64_t(8) << 30, uint64_t(3) << 30, 64, 65535, 65535},  // clamped to what DOS can report
        {uint64_t(8) << 30, 1u << 20, 64, 65535, 32},
        {2u << 20, 1000, 1, 4096, 1},
    };
    for (auto& c : cases) {
        config.drives[2].total_bytes = c.total;
        config.drives[2].free_bytes = c.free;
        // The machine is built from config, so each case needs a new one.
        boot();
        DiskFree f;
        // disk_free() counts drives from 1 and takes 0 for the current one, while config.drives
        // counts from 0. Here 3 and entry 2 are both C:.
        ASSERT_EQ(m().disk_free(3, f), ok);
        EXPECT_EQ(f.bytes_per_sector, 512);
        EXPECT_EQ(f.sectors_per_cluster, c.spc) << c.total;
        EXPECT_EQ(f.total_clusters, c.total_clusters) << c.total;
        EXPECT_EQ(f.free_clusters, c.free_clusters) << c.total;
        EXPECT_LE(f.free_bytes(), f.total_bytes());
    }
}

TEST_F(Disk, MeasuredSpaceIsClampedAndProfileFreeShrinksAsFilesGrow) {
    DiskFree f;
    ASSERT_EQ(m().disk_free(0, f), ok);
    EXPECT_GT(f.total_clusters, 0);
    // The largest figure DOS can express with 64 sectors per cluster: 64 * 512 * 65535 =
    // 2147450880 bytes, just under 2 GB.
    EXPECT_LE(f.total_bytes(), 64u * 512 * 65535);
    EXPECT_EQ(m().disk_free(26, f), err_invalid_drive);

    config.drives[2].total_bytes = 1 << 20;
    config.drives[2].free_bytes = 4096;
    // The measured query above already built a machine, so the new limits need another one.
    boot();
    ASSERT_EQ(write_file("C:\\A.BIN", std::string(1024, 'x')), ok);
    ASSERT_EQ(m().disk_free(3, f), ok);
    // 4096 - 1024 = 3072. The file fills two clusters of 512 exactly, so no rounding enters the
    // figure.
    EXPECT_EQ(f.free_bytes(), 3072u);
    // The profile's free figure is a limit: a write beyond it comes back short.
    int h = -1;
    std::size_t n = 0;
    ASSERT_EQ(m().create("C:\\B.BIN", 0, h), ok);
    std::string big(5000, 'y');
    // As on DOS a full disk is no error: the call returns ok, and only the count tells that 3072
    // of the 5000 bytes were written. A caller has to compare n with what it asked for.
    EXPECT_EQ(m().write(h, big.data(), big.size(), n), ok);
    EXPECT_EQ(n, 3072u);
    m().close(h);
    ASSERT_EQ(m().remove("C:\\A.BIN"), ok);
    ASSERT_EQ(m().disk_free(3, f), ok);
    // B.BIN keeps its 3072 bytes, and removing A.BIN gives back 1024.
    EXPECT_EQ(f.free_bytes(), 1024u);
}

// Two ways of counting drives meet here: the IOCTL calls take 1 for A:, while read_sector0() and
// config.drives take 0. Number 6 is therefore the network drive at entry 5, and number 2 is the
// absent B:.
TEST_F(Disk, IoctlAndSectorZero) {
    add_floppy(0, {"disk1"}, 0);
    config.drives[5].kind = DriveKind::network;
    config.drives[5].root = host("c").string();
    struct Case {
        int number;
        uint16_t error;
        bool removable, remote;
    } cases[] = {
        {1, ok, true, false},
        {3, ok, false, false},
        {6, err_invalid_function, false, true},
        {2, err_invalid_drive, false, false},
    };
    for (auto& c : cases) {
        // Both start as true, so an expected false must have been written by the call, even where
        // it returns an error.
        bool removable = true, remote = true;
        EXPECT_EQ(m().ioctl_removable(c.number, removable), c.error) << c.number;
        EXPECT_EQ(removable, c.removable) << c.number;
        // Asking whether a network drive is removable is an invalid function, but asking whether
        // it is remote works, so that one error turns into ok here. The absent drive fails both
        // questions.
        EXPECT_EQ(m().ioctl_remote(c.number, remote), c.error == err_invalid_function ? uint16_t(ok) : c.error)
            << c.number;
        EXPECT_EQ(remote, c.remote) << c.number;
    }
    std::vector<uint8_t> sector;
    ASSERT_EQ(m().read_sector0(0, sector), ok);
    ASSERT_EQ(sector.size(), 512u);
    // 55 AA in the last two bytes is the boot sector signature.
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(sector[511], 0xAA);
    // Words in the sector are stored low byte first. The shift binds tighter than the |, so this
    // is low | (high << 8): 0x00 | 0x02 << 8 = 512.
    EXPECT_EQ(sector[11] | sector[12] << 8, 512);
    EXPECT_EQ(sector[19] | sector[20] << 8, 2880);  // a 1.44 MB diskette
    EXPECT_EQ(m().read_sector0(2, sector), ok);
    EXPECT_EQ(m().read_sector0(1, sector), err_invalid_drive);
}

// A drive without a disk (-1) must report to the handler from each kind of call, not just from
// open. The handler records and gives no other answer, and the call then ends with
// err_fail_on_int24.
TEST_F(Disk, EmptyFloppyDriveRaisesTheCriticalError) {
    add_floppy(0, {"disk1", "disk2"}, -1);
    record_critical_errors();
    int h = -1;
    FindData found;
    DiskFree f;
    std::vector<uint8_t> sector;
    uint8_t a = 0;
    // The calls are wrapped in lambdas so that each runs inside the loop, after the reports of the
    // one before were cleared. The writing flag is the expected bit 0 of the device code.
    struct Step {
        const char* what;
        std::function<uint16_t()> call;
        bool writing;
    } steps[] = {
        {"open", [&] { return m().open("A:\\X.TXT", open_mode::read, h); }, false},
        {"create", [&] { return m().create("A:\\X.TXT", 0, h); }, true},
        {"find", [&] { return m().find_first("A:\\*.*", 0, found); }, false},
        {"disk_free", [&] { return m().disk_free(1, f); }, false},
        {"sector", [&] { return m().read_sector0(0, sector); }, false},
        {"chdir", [&] { return m().chdir("A:\\DIR"); }, false},
        {"mkdir", [&] { return m().mkdir("A:\\DIR"); }, true},
        {"attributes", [&] { return m().get_attributes("A:\\X.TXT", a); }, false},
    };
    for (auto& step : steps) {
        reports.clear();
        EXPECT_EQ(step.call(), err_fail_on_int24) << step.what;
        // Exactly one report per call: a second one would mean that the drive was tried again
        // after the failure.
        ASSERT_EQ(reports.size(), 1u) << step.what;
        EXPECT_EQ(reports[0].drive, 0) << step.what;
        // On INT 24h error 2 means drive not ready. Bit 7 of the device code is clear for a disk
        // error, and bit 0 is set when writing.
        EXPECT_EQ(reports[0].error, 2) << step.what;
        EXPECT_EQ(reports[0].device_code & 0x80, 0) << step.what;
        EXPECT_EQ(reports[0].device_code & 0x01, step.writing ? 1 : 0) << step.what;
        EXPECT_EQ(m().extended_error().code, err_fail_on_int24) << step.what;
    }
    // Without a handler the call fails with drive not ready.
    m().set_critical_handler(nullptr);
    EXPECT_EQ(m().open("A:\\X.TXT", open_mode::read, h), err_drive_not_ready);
    EXPECT_EQ(m().extended_error().code, err_drive_not_ready);
    bool removable = false;
    EXPECT_EQ(m().ioctl_removable(1, removable), ok);  // IOCTL does not touch the disk
    EXPECT_TRUE(removable);
}

// Two host folders act as the disks of B:, which is index 1 for the media calls but number 2 for
// get_cwd().
TEST_F(Disk, FloppyMediaSwap) {
    add_floppy(1, {"disk1", "disk2"}, 0);
    put("disk1/DISK.ID", "one");
    put("disk2/DISK.ID", "two");
    fs::create_directories(host("disk1/SUB"));
    EXPECT_EQ(m().media_count(1), 2);
    EXPECT_EQ(m().inserted_medium(1), 0);
    EXPECT_EQ(m().medium_name(1), host("disk1").string());
    std::string text;
    ASSERT_EQ(read_file("B:\\DISK.ID", text), ok);
    EXPECT_EQ(text, "one");
    ASSERT_EQ(m().chdir("B:\\SUB"), ok);
    m().insert_medium(1, 1);
    // Starts with a mark, so the empty string below must have come from the call.
    std::string dir = "?";
    EXPECT_EQ(m().get_cwd(2, dir), ok);
    EXPECT_EQ(dir, "");  // a new disk starts at its root
    // No backslash after the drive, so the name is resolved against B:'s current directory. Had
    // SUB stayed current after the swap, this would look for SUB\DISK.ID.
    ASSERT_EQ(read_file("B:DISK.ID", text), ok);
    EXPECT_EQ(text, "two");
    m().insert_medium(1, -1);
    EXPECT_EQ(m().medium_name(1), "");
    EXPECT_EQ(read_file("B:\\DISK.ID", text), err_drive_not_ready);
    // A handle reads from the host file it opened, wherever the disk's folder goes; one left
    // open when the disk is taken out fails on the next read.
    m().insert_medium(1, 0);
    int h = -1;
    ASSERT_EQ(m().open("B:\\DISK.ID", open_mode::read, h), ok);
    fs::rename(host("disk1"), host("disk1-moved"));
    char c;
    std::size_t n = 0;
    EXPECT_EQ(m().read(h, &c, 1, n), ok);
    EXPECT_EQ(c, 'o');
    // The folder goes back to its configured place, so that the failure below comes from taking
    // the disk out and not from the missing folder.
    fs::rename(host("disk1-moved"), host("disk1"));
    m().insert_medium(1, -1);
    EXPECT_EQ(m().read(h, &c, 1, n), err_drive_not_ready);
    m().close(h);
}

// disk_changes() counts drives from 0, so 1 is B: and 2 is C:. The counts are compared only for
// being equal or not; by how much one moves is left open. A change on one drive must not move the
// count of another.
TEST_F(Disk, TheChangeCountMovesWithEverythingThatMayChangeADisk) {
    add_floppy(1, {"disk1", "disk2"}, 0);
    put("disk1/DISK.ID", "one");
    config.programs = ProgramPolicy::host;
    uint32_t before = m().disk_changes(1), c_before = m().disk_changes(2);
    std::string text;
    ASSERT_EQ(read_file("B:\\DISK.ID", text), ok);
    EXPECT_EQ(m().disk_changes(1), before) << "a read changes nothing";
    EXPECT_EQ(write_file("B:\\DISK.ID", "new"), ok);
    EXPECT_NE(m().disk_changes(1), before) << "a write";
    EXPECT_EQ(m().disk_changes(2), c_before) << "a write to another drive";
    before = m().disk_changes(1);
    m().insert_medium(1, 1);
    EXPECT_NE(m().disk_changes(1), before) << "another disk";
    before = m().disk_changes(1);
    int code = 0;
    // The program "true" writes nothing, yet the count moves, since the machine cannot know what a
    // host program did to the disks.
    ASSERT_EQ(m().exec("true", true, code), ok);
    EXPECT_NE(m().disk_changes(1), before) << "a host program";
    // Answers at once with an empty key, so read_key() below returns instead of waiting for a
    // person.
    struct OneKey : KeySource {
        Key wait_key() override { return Key{}; }
        std::optional<Key> poll_key() override { return std::nullopt; }
    } keys;
    m().keyboard().attach(&keys);
    before = m().disk_changes(1);
    m().keyboard().read_key();
    EXPECT_NE(m().disk_changes(1), before) << "a wait for a key";
    // The key source is a local of this test while the machine lives until TearDown(), so it is
    // detached before it goes out of scope.
    m().keyboard().attach(nullptr);
}

TEST_F(Disk, FloppyFreeSpaceFollowsItsContents) {
    add_floppy(0, {"disk1"}, 0);
    DiskFree f;
    ASSERT_EQ(m().disk_free(1, f), ok);
    EXPECT_EQ(f.total_clusters, 2847);
    // An empty folder is a blank 1.44 MB disk: of its 2880 sectors 33 hold the boot sector, the
    // FATs and the root directory, which leaves 2847 clusters of one sector.
    EXPECT_EQ(f.free_clusters, 2847);
    ASSERT_EQ(write_file("A:\\A.BIN", std::string(1000, 'x')), ok);
    ASSERT_EQ(m().disk_free(1, f), ok);
    EXPECT_EQ(f.free_clusters, 2845);  // 1000 bytes take two clusters
}

// Covers both outcomes of a write to a protected disk: err_fail_on_int24 when a handler is
// installed, err_write_protect when none is.
TEST_F(Disk, WriteProtectedMedia) {
    add_floppy(0, {"disk1"}, 0);
    put("disk1/A.TXT", "a");
    config.drives[0].write_protected = true;
    record_critical_errors();
    int h = -1;
    EXPECT_EQ(m().create("A:\\NEW.TXT", 0, h), err_fail_on_int24);
    ASSERT_EQ(reports.size(), 1u);
    // Error 0 is write protection on INT 24h, and bit 0 of the device code below marks a write.
    EXPECT_EQ(reports[0].error, 0);
    EXPECT_EQ(reports[0].device_code & 0x01, 1);
    EXPECT_FALSE(fs::exists(host("disk1/NEW.TXT")));
    // Opening for writing works as on DOS; the write fails.
    ASSERT_EQ(m().open("A:\\A.TXT", open_mode::read_write, h), ok);
    // Starts at 9, so the 0 below shows that a failed write sets the count too.
    std::size_t n = 9;
    EXPECT_EQ(m().write(h, "x", 1, n), err_fail_on_int24);
    EXPECT_EQ(n, 0u);
    m().close(h);
    EXPECT_EQ(slurp("disk1/A.TXT"), "a");
    // The four calls all run while the list is built, before the loop body. None of them may
    // change the disk, and each has to fail by itself.
    for (auto e : {m().remove("A:\\A.TXT"), m().mkdir("A:\\D"), m().rename("A:\\A.TXT", "A:\\B.TXT"),
                   m().set_attributes("A:\\A.TXT", attr::hidden)})
        EXPECT_EQ(e, err_fail_on_int24);
    m().set_critical_handler(nullptr);
    EXPECT_EQ(m().create("A:\\NEW.TXT", 0, h), err_write_protect);
    // Lifts the protection on the running machine, without a new boot().
    m().set_write_protected(0, false);
    EXPECT_EQ(write_file("A:\\NEW.TXT", "ok"), ok);
}

TEST_F(Disk, InjectedFaults) {
    add_floppy(0, {"disk1"}, 0);
    put("disk1/DATA.BIN", "0123456789");
    record_critical_errors();
    int h = -1;
    // The next two opens on A: find the drive not ready; the third works.
    m().faults().drive_not_ready_on_opens('A', 2);
    EXPECT_EQ(m().open("A:\\DATA.BIN", open_mode::read, h), err_fail_on_int24);
    EXPECT_EQ(m().open("A:\\DATA.BIN", open_mode::read, h), err_fail_on_int24);
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].error, 2);
    ASSERT_EQ(m().open("A:\\DATA.BIN", open_mode::read, h), ok);
    m().close(h);

    // One read of the file fails with a read fault, then reads work again.
    reports.clear();
    // The fault below is given as a drive-relative name in lower case. With the root current on
    // A:, it means the same file as A:\DATA.BIN.
    m().chdir("A:\\");
    m().faults().read_fails_once("a:data.bin");
    ASSERT_EQ(m().open("A:\\DATA.BIN", open_mode::read, h), ok);
    char buf[16];
    std::size_t n = 0;
    // The open has succeeded; the fault waits for the first read.
    EXPECT_EQ(m().read(h, buf, 4, n), err_fail_on_int24);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].error, 11);
    EXPECT_EQ(m().read(h, buf, 4, n), ok);
    // The bytes are the first four of the file, so the failed read did not move the position.
    EXPECT_EQ(std::string(buf, n), "0123");
    m().close(h);
    m().set_critical_handler(nullptr);
    m().faults().read_fails_once("A:\\DATA.BIN");
    ASSERT_EQ(m().open("A:\\DATA.BIN", open_mode::read, h), ok);
    EXPECT_EQ(m().read(h, buf, 4, n), err_read_fault);
    m().close(h);

    // C: fills up after 100 more bytes: the write comes back short and the disk reads full.
    m().faults().disk_full_after('C', 100);
    ASSERT_EQ(m().create("C:\\OUT.BIN", 0, h), ok);
    std::string data(60, 'z');
    EXPECT_EQ(m().write(h, data.data(), data.size(), n), ok);
    EXPECT_EQ(n, 60u);
    EXPECT_EQ(m().write(h, data.data(), data.size(), n), ok);
    // 60 of the 100 bytes are used up, so the second write of 60 gets 40 in. The next one gets
    // none, and all three return ok.
    EXPECT_EQ(n, 40u);
    DiskFree f;
    ASSERT_EQ(m().disk_free(3, f), ok);
    EXPECT_EQ(f.free_clusters, 0);
    EXPECT_EQ(m().write(h, data.data(), data.size(), n), ok);
    EXPECT_EQ(n, 0u);
    m().close(h);
    EXPECT_EQ(fs::file_size(host("c/OUT.BIN")), 100u);
    m().faults().clear();
    ASSERT_EQ(m().disk_free(3, f), ok);
    // Clearing the faults brings the real free space back, although OUT.BIN is still there.
    EXPECT_GT(f.free_clusters, 0);
}

// rmdir() refuses the current directory with an error of its own, a directory that is not empty
// and the root with access denied, and a missing one with path not found. The chdir() calls
// between the checks move the current directory out of the way step by step.
TEST_F(Disk, Directories) {
    ASSERT_EQ(m().mkdir("C:\\APP"), ok);
    EXPECT_EQ(m().mkdir("C:\\APP"), err_access_denied);
    EXPECT_EQ(m().mkdir("C:\\NO\\APP"), err_path_not_found);
    ASSERT_EQ(m().mkdir("C:\\APP\\SUB"), ok);
    ASSERT_EQ(m().chdir("C:\\APP\\SUB"), ok);
    EXPECT_EQ(m().rmdir("C:\\APP\\SUB"), err_remove_current_dir);
    ASSERT_EQ(m().chdir(".."), ok);
    // After ".." APP is the current directory, and that is reported although APP also still holds
    // SUB.
    EXPECT_EQ(m().rmdir("C:\\APP"), err_remove_current_dir);
    ASSERT_EQ(m().chdir("\\"), ok);
    EXPECT_EQ(m().rmdir("C:\\APP"), err_access_denied);  // not empty
    EXPECT_EQ(m().rmdir("C:\\APP\\SUB"), ok);
    EXPECT_EQ(m().rmdir("C:\\APP\\SUB"), err_path_not_found);
    EXPECT_EQ(m().rmdir("C:\\"), err_access_denied);
    EXPECT_EQ(m().chdir("C:\\MISSING"), err_path_not_found);
    put("c/FILE.TXT", "f");
    EXPECT_EQ(m().chdir("C:\\FILE.TXT"), err_path_not_found);
    EXPECT_EQ(m().current_drive(), 2);
    // The call answers 26 even for a drive that is not there, so only current_drive() tells
    // whether the change took place.
    EXPECT_EQ(m().set_current_drive(25), 26);
    EXPECT_EQ(m().current_drive(), 2);  // Z: is absent
}

TEST_F(Disk, StartsInTheProfilesDirectory) {
    fs::create_directories(host("c/SETUP"));
    // Given in lower case, but get_cwd() answers with SETUP. The folder is made before the first
    // m(), which builds the machine. Drive 0 means the current one.
    config.cwd = "c:\\setup";
    std::string dir;
    EXPECT_EQ(m().get_cwd(0, dir), ok);
    EXPECT_EQ(dir, "SETUP");
    add_floppy(0, {"disk1"}, 0);
    // With no starting directory set, the drive of the program's path becomes the current one: A:,
    // number 0. boot() is called outright because m() would hand back the machine built above.
    config.cwd.clear();
    config.program = "A:\\KAPLORE.EXE";
    boot();
    EXPECT_EQ(m().current_drive(), 0);
}

}  // namespace
}  // namespace kaplore::dos::testing
