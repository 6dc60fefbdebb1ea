// End to end: distributions of several disks installed to the hard disk.
#include <gtest/gtest.h>

#include "install/engine_fixture.hpp"
#include "support/text.hpp"

namespace kaplore::engine_test {
namespace {

constexpr uint32_t member_stamp = uint32_t(member_date) << 16 | member_time;

using kaplore::testing::contains;

// Three disks: a plain file and a library (stored and compressed members) on the first, a
// compressed file of its own and the first part of a split file on the second, the rest of
// the split file and another member on the third.
class ThreeDisks : public ::testing::Test {
protected:
    void SetUp() override {
        d.write(d.disk(1) / "PLAIN.TXT", plain);
        d.write(d.disk(1) / "FILES.LIB", library_bytes({{"README.TXT", readme, false}, {"PROG.EXE", prog, true}}));
        d.write(d.disk(2) / "ALONE.DAT", library_bytes({{"ALONE.DAT", alone, true}}));
        auto parts = split_fragments("BIG.DAT", big, 2);
        d.write(d.disk(2) / "DISK2.RED", parts[0]);
        d.write(d.disk(3) / "DISK3.LIB", parts[1] + library_bytes({{"NOTE.TXT", note, false}}));
    }

    std::string script() const {
        return project() + R"(
@DEFINEDISK
    @LABEL = "Disk 1"
    @FILE PLAIN.TXT
        @SIZE 3000
    @BEGINLIB FILES.LIB
        @FILE README.TXT
            @SIZE 700
        @FILE PROG.EXE
            @SIZE 20000
    @ENDLIB
@ENDDISK
@DEFINEDISK
    @LABEL = "Disk 2"
    @FILE ALONE.DAT
        @DECOMPRESS
        @OUT SUB\*.*
    @BEGINLIB DISK2
        @FILE BIG.DAT
    @ENDLIB
@ENDDISK
@DEFINEDISK
    @LABEL = "Disk 3"
    @BEGINLIB DISK3.LIB
        @FILE BIG.DAT
        @FILE NOTE.TXT
    @ENDLIB
@ENDDISK
)";
    }

    void expect_installed() {
        EXPECT_EQ(d.read_c("APP/PLAIN.TXT"), plain);
        EXPECT_EQ(d.read_c("APP/README.TXT"), readme);
        EXPECT_EQ(d.read_c("APP/PROG.EXE"), prog);
        EXPECT_EQ(d.read_c("APP/SUB/ALONE.DAT"), alone);
        EXPECT_EQ(d.read_c("APP/BIG.DAT"), big);
        EXPECT_EQ(d.read_c("APP/NOTE.TXT"), note);
        EXPECT_EQ(d.stamp("C:\\APP\\README.TXT"), member_stamp);
        EXPECT_EQ(d.stamp("C:\\APP\\PROG.EXE"), member_stamp);
        EXPECT_EQ(d.stamp("C:\\APP\\BIG.DAT"), member_stamp);
        EXPECT_NE(d.stamp("C:\\APP\\PLAIN.TXT"), 0u);
    }

    Distribution d;
    std::string plain = sample_text(3000, 1), readme = sample_text(700, 2), prog = sample_text(20000, 3);
    std::string alone = sample_text(9000, 4), big = sample_text(150000, 5), note = sample_text(300, 6);
};

TEST_F(ThreeDisks, InstallsEveryFileWithItsBytesDatesAndNamesWhenTheDisksAreSwappedInTurn) {
    // Disk 2 is asked for before ALONE.DAT, disk 3 while BIG.DAT is restored.
    Outcome o = d.run(script(), "CTRL-F4 ENTER CTRL-F4 ENTER ENTER");
    EXPECT_EQ(o.code, 0) << o.transcript;
    expect_installed();
    EXPECT_TRUE(contains(o.transcript, "Please place the Master Distribution Disk labeled"));
    EXPECT_TRUE(contains(o.transcript, "\"Disk 2\" in drive A:"));
    EXPECT_TRUE(contains(o.transcript, "\"Disk 3\" in drive A:"));
    // Progress lines have their colons in one column.
    EXPECT_TRUE(contains(o.rows, "█       Reading: A:\\PLAIN.TXT")) << o.rows;
    EXPECT_TRUE(contains(o.rows, "█ Decompressing: PROG.EXE"));
    EXPECT_TRUE(contains(o.rows, "█     Verifying: C:\\APP\\PLAIN.TXT"));
    EXPECT_TRUE(contains(o.rows, "█       Reading: Library File --> README.TXT"));
}

TEST_F(ThreeDisks, AWrongDiskIsRejectedAndAskedForAgain) {
    // Disk 3 goes in when disk 2 is asked for: the prompt comes back for disk 2.
    Outcome o = d.run(script(), "CTRL-F4 CTRL-F4 ENTER CTRL-F4 CTRL-F4 ENTER CTRL-F4 ENTER ENTER");
    EXPECT_EQ(o.code, 0) << o.transcript;
    expect_installed();
    std::size_t first = o.transcript.find("\"Disk 2\" in drive A:");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(o.transcript.find("\"Disk 2\" in drive A:", first + 1), std::string::npos);
}

TEST_F(ThreeDisks, EscAtADiskPromptEndsTheRun) {
    Outcome o = d.run(script(), "ESC ENTER");
    EXPECT_TRUE(contains(o.transcript, "Execution terminated."));
    EXPECT_EQ(d.read_c("APP/SUB/ALONE.DAT"), "<missing>");
    EXPECT_EQ(d.read_c("APP/PROG.EXE"), prog);
}

TEST(InputDrive, AnInputDriveChosenFromTheMenuHoldsTheDistribution) {
    Distribution d;
    d.write(d.disk(1) / "A.TXT", "from the floppy");
    std::string script = project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@FILE A.TXT\n@ENDDISK\n";
    // The program is started from C:, where there is no script: the user picks drive A:.
    Outcome o = d.run(script, "UP ENTER", [](dos::MachineConfig& config) { config.program = "C:\\KAPLORE.EXE"; });
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_TRUE(contains(o.transcript, "Please select the INPUT disk drive"));
    EXPECT_EQ(d.read_c("APP/A.TXT"), "from the floppy");
}

// A drive mapped to one folder (a mount point of a real floppy drive): the user changes the
// disk in it at the prompt, without the installer's own disk change.
TEST(OneFolderFloppy, ADiskChangedInTheFolderAtThePromptIsRead) {
    Distribution d;
    d.write(d.disk(1) / "A.TXT", "first disk");
    d.write(d.disk(2) / "B.TXT", "second disk");
    fs::path drive = d.dir.path() / "drive";
    fs::copy(d.disk(1), drive);
    std::string script = project() + disk_block(1, "    @FILE A.TXT\n") + disk_block(2, "    @FILE B.TXT\n");
    d.write(drive / "KAPLORE.DAT", script);
    d.act_when = "\"Disk 2\" in drive A:";
    d.act = [&](dos::Machine&) {
        fs::remove_all(drive);
        fs::copy(d.disk(2), drive);
    };
    Outcome o = d.run(script, "ENTER", [&](dos::MachineConfig& config) { config.drives[0].media = {drive.string()}; });
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(d.read_c("APP/A.TXT"), "first disk");
    EXPECT_EQ(d.read_c("APP/B.TXT"), "second disk");
}

// The output directory taken as there from the file before is made again when the user
// removed it meanwhile (here at the prompt for the next disk), for copied and expanded files.
TEST(OutputDirectory, RemovedBetweenTwoFilesItIsMadeAgain) {
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "expanded" : "copied");
        Distribution d;
        d.write(d.disk(1) / "A.LIB", library_bytes({{"A.TXT", "first disk", compressed}}));
        d.write(d.disk(2) / "B.LIB", library_bytes({{"B.TXT", "second disk", compressed}}));
        std::string script = project() + disk_block(1, "    @BEGINLIB A.LIB\n    @FILE A.TXT\n    @ENDLIB\n") +
                             disk_block(2, "    @BEGINLIB B.LIB\n    @FILE B.TXT\n    @ENDLIB\n");
        d.act_when = "\"Disk 2\" in drive A:";
        d.act = [&](dos::Machine&) { fs::remove_all(d.c() / "APP"); };
        Outcome o = d.run(script, "CTRL-F4 ENTER ENTER");
        EXPECT_EQ(o.code, 0) << o.transcript;
        EXPECT_FALSE(fs::exists(d.c() / "APP" / "A.TXT"));
        EXPECT_EQ(d.read_c("APP/B.TXT"), "second disk") << o.transcript << o.rows;
    }
}

}  // namespace
}  // namespace kaplore::engine_test
