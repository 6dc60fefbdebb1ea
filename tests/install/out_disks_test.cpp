// End to end: output to a removable drive, one labelled output disk after the other.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "install/engine_fixture.hpp"
#include "support/text.hpp"

namespace kaplore::engine_test {
namespace {

using kaplore::testing::contains;

using kaplore::testing::read_host;

class OutputFloppies : public ::testing::Test {
protected:
    void SetUp() override {
        d.write(d.disk(1) / "FILES.LIB",
                library_bytes({{"ONE.TXT", one, false}, {"THREE.TXT", three, false}, {"TWO.TXT", two, true}}));
        blank1 = d.dir.subdir("blank1");
        blank2 = d.dir.subdir("blank2");
    }
    Outcome run(const std::string& keys) {
        std::string script = project() + R"(@DEFINEDISK
@LABEL = "Disk 1"
@BEGINLIB FILES.LIB
@FILE ONE.TXT
    @OUT "Output 1": B:\PROG\*.*
@FILE THREE.TXT
    @OUT "Output 2": B:\PROG\*.*
@FILE TWO.TXT
    @OUT "Output 2": B:\PROG\*.*
@ENDLIB
@ENDDISK
)";
        // Drive index 1 is B:. Its media list holds both blank directories and inserted = 0 puts
        // blank1 in; CTRL-F4 in the key lists changes to the next. The setup is made anew for each
        // run, so a second run starts with blank1 again.
        return d.run(script, keys, [&](dos::MachineConfig& config) {
            config.drives[1].kind = dos::DriveKind::floppy;
            config.drives[1].media = {blank1.string(), blank2.string()};
            config.drives[1].inserted = 0;
        });
    }
    Distribution d;
    fs::path blank1, blank2;
    std::string one = sample_text(2000, 1), two = sample_text(3000, 2), three = sample_text(500, 3);
};

TEST_F(OutputFloppies, EachLabelGetsABlankDiskThatIsLabelledAndReminded) {
    // The capacity prompt, the reminder for disk 1, the request for disk 2 (swapped in), its reminder.
    Outcome o = run("ENTER ENTER CTRL-F4 ENTER ENTER");
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(read_host(blank1 / "PROG" / "ONE.TXT"), one);
    EXPECT_EQ(read_host(blank2 / "PROG" / "TWO.TXT"), two);
    // The stored files of the two disks share no flush: each went to its own disk.
    EXPECT_EQ(read_host(blank2 / "PROG" / "THREE.TXT"), three);
    EXPECT_EQ(read_host(blank1 / "PROG" / "THREE.TXT"), "<missing>");
    // DISK.ID holds product, version and label, one CRLF line each.
    EXPECT_EQ(read_host(blank1 / "DISK.ID"), "Test Product\r\n1.0\r\nOutput 1\r\n");
    EXPECT_EQ(read_host(blank2 / "DISK.ID"), "Test Product\r\n1.0\r\nOutput 2\r\n");
    EXPECT_TRUE(contains(o.transcript, "Please place a blank, formatted disk in drive B:"));
    EXPECT_TRUE(contains(o.transcript, "the disk in drive B: as the \"Output 1\" disk."));
    EXPECT_TRUE(contains(o.transcript, "disk \"Output 2\", and place it in drive B:."));
}

// The ID differs from the script's in its version, 0.9 against 1.0. The second run works on the
// same directories and relies on the first having left the old ID in place, so that Y has a
// question to answer.
TEST_F(OutputFloppies, AnOlderVersionOnTheOutputDiskIsOverwrittenOnlyAfterYes) {
    d.disk_id(blank1, "Test Product", "0.9", "Output 1");
    Outcome o = run("ENTER N ESC ENTER");
    EXPECT_TRUE(contains(o.transcript, "Do you wish to overwrite the files now on drive B: (Y/N)?")) << o.transcript;
    EXPECT_EQ(read_host(blank1 / "PROG" / "ONE.TXT"), "<missing>");

    Outcome yes = run("ENTER Y CTRL-F4 ENTER ENTER");
    EXPECT_EQ(yes.code, 0) << yes.transcript;
    EXPECT_EQ(read_host(blank1 / "PROG" / "ONE.TXT"), one);
    EXPECT_EQ(read_host(blank1 / "DISK.ID"), "Test Product\r\n1.0\r\nOutput 1\r\n");
}

TEST(OutputFloppy, ADiskWithTooLittleRoomIsRefusedBeforeAnythingIsWritten) {
    Distribution d;
    d.write(d.disk(1) / "A.TXT", "a");
    fs::path floppy = d.dir.subdir("floppy");
    d.disk_id(floppy, "Test Product", "1.0", "Output 1");
    // The declared @SIZE decides here, not the one byte in A.TXT: 400000 is more than the 368640
    // bytes of the whole drive. The disk already carries the ID the script asks for, which leaves
    // room as the ground for refusal.
    std::string script = project() + R"(@DEFINEDISK
@LABEL = "Disk 1"
@FILE A.TXT
    @SIZE 400000
    @OUT "Output 1": B:\*.*
@ENDDISK
)";
    // The one key does not get past the request for another disk, so the run is expected to end
    // with -2 and not 0.
    Outcome o = d.run(script, "ENTER", [&](dos::MachineConfig& config) {
        config.drives[1].kind = dos::DriveKind::floppy;
        config.drives[1].media = {floppy.string()};
        config.drives[1].inserted = 0;
        config.drives[1].total_bytes = 368640;
    });
    EXPECT_EQ(o.code, -2);
    EXPECT_TRUE(contains(o.transcript, "The disk in output drive B: does not have enough space.")) << o.transcript;
    EXPECT_TRUE(contains(o.transcript, "Please place a disk with at least 400000 bytes free in drive B:"));
    EXPECT_EQ(read_host(floppy / "A.TXT"), "<missing>");
}

}  // namespace
}  // namespace kaplore::engine_test
