// The drive table filled from the machine, and hardware trouble met while installing.
#include <gtest/gtest.h>

#include <sstream>

#include "dos/faults.hpp"
#include "install/engine_fixture.hpp"
#include "install/drive_table.hpp"
#include "run/run.hpp"
#include "support/text.hpp"
#include "ui/ui.hpp"

namespace kaplore::engine_test {
namespace {

using kaplore::testing::contains;

// Drive indexes follow the letters: 0 is A:, 3 is D: and 13 is N:. A: gets no media and so is an
// empty floppy drive, while D: has its first medium inserted.
void four_kinds(dos::MachineConfig& config, const testing::TempDir& dir) {
    config.drives[0].kind = dos::DriveKind::floppy;  // empty
    config.drives[3].kind = dos::DriveKind::floppy;
    config.drives[3].media = {dir.subdir("floppy").string()};
    config.drives[3].inserted = 0;
    config.drives[13].kind = dos::DriveKind::network;
    config.drives[13].root = dir.subdir("net").string();
}

TEST(DriveTable, KindsPresenceAndSizesComeFromTheMachine) {
    testing::TestMachine tm("", four_kinds);
    std::ostringstream out, err;
    run::Run run(*tm.machine, out, err);
    install::DriveTable& table = *run.drive_table;
    // The expected values: removable is 1 for a floppy drive, 0 for the hard disk and -1 for a
    // missing or network drive. ckdrive is 1 for an empty floppy drive, 0 with a disk in it and -1
    // for the drives that are not floppies.
    struct Row {
        int index;
        bool present;
        int16_t removable;
        bool network;
        int ckdrive;
    };
    for (const Row& r : {Row{0, true, 1, false, 1}, Row{1, false, -1, false, -1}, Row{2, true, 0, false, -1},
                         Row{3, true, 1, false, 0}, Row{13, true, -1, true, -1}}) {
        SCOPED_TRACE(r.index);
        const install::DriveEntry& d = table.at(r.index);
        EXPECT_EQ(d.present(), r.present);
        EXPECT_EQ(d.removable, r.removable);
        EXPECT_EQ(d.network(), r.network);
        EXPECT_EQ(table.ckdrive_open('A' + r.index), r.ckdrive);
    }
    EXPECT_EQ(table.at(1).capacity, install::unknown_space);
    EXPECT_GT(table.at(2).capacity, 0u);
    EXPECT_EQ(table.at(0).capacity, 0u);  // a removable drive is measured when it is used
    // A lower-case letter finds the same drive as D, index 3 above.
    EXPECT_EQ(table.ckdrive_open('d'), 0);
    // Filling the table and asking about the drives must leave C: as the current drive.
    EXPECT_EQ(tm.machine->current_drive(), 2);
}

TEST(DriveTable, AnIndexOutsideTheTableIsFatal) {
    testing::TestMachine tm("ESC");
    std::ostringstream out, err;
    run::Run run(*tm.machine, out, err);
    run.ui->init_screen(nullptr);
    // Indexes 0 to 25 stand for A: to Z:, so 26 is the first one past the end.
    EXPECT_THROW(run.drive_table->at(26), run::RunEnded);
    EXPECT_TRUE(contains(tm.screens.str(), "Reference to drive_table() out of range"));
}

TEST(Hardware, AReadFailureOfALibraryIsRetried) {
    Distribution d;
    d.write(d.disk(1) / "FILES.LIB", library_bytes({{"A.TXT", sample_text(3000, 1), true}}));
    // The fault is set in prepare because run() creates the machine. It strikes once, so the R in
    // the key script leads to a read that succeeds.
    d.prepare = [](dos::Machine& m) { m.faults().read_fails_once("A:\\FILES.LIB"); };
    Outcome o = d.run(
        project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@BEGINLIB FILES.LIB\n@FILE A.TXT\n@ENDLIB\n@ENDDISK\n", "R");
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(d.read_c("APP/A.TXT"), sample_text(3000, 1));
}

TEST(Hardware, AFullOutputDiskEndsTheRunWithTheFreeSpace) {
    Distribution d;
    // The 20000 bytes are four times the 5000 given to disk_full_after, so the file cannot be
    // written whole.
    d.write(d.disk(1) / "BIG.DAT", std::string(20000, 'b'));
    d.prepare = [](dos::Machine& m) { m.faults().disk_full_after('C', 5000); };
    Outcome o = d.run(project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@FILE BIG.DAT\n@ENDDISK\n", "ESC ENTER");
    EXPECT_TRUE(contains(o.transcript, "Unable to write file")) << o.transcript;
}

}  // namespace
}  // namespace kaplore::engine_test
