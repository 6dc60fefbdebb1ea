// End to end: the copy path through the RAM buffer, and Esc while files are installed.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "install/engine_fixture.hpp"
#include "support/text.hpp"

namespace kaplore::engine_test {
namespace {

using kaplore::testing::contains;

// Both big files are meant to exceed the copy buffer, one as a plain file and one as a library
// member. The two one-word files come first in the script, so that they can sit in the buffer
// together before anything is written.
TEST(Copy, FilesLargerThanTheBufferAreWrittenInRunsAndSmallOnesShareAFlush) {
    Distribution d;
    std::string huge = sample_text(150000, 1), member = sample_text(130000, 2), small1 = "s1", small2 = "s2";
    d.write(d.disk(1) / "HUGE.DAT", huge);
    d.write(d.disk(1) / "SMALL1.TXT", small1);
    d.write(d.disk(1) / "SMALL2.TXT", small2);
    d.write(d.disk(1) / "EMPTY.TXT", "");
    // The false keeps the member uncompressed, so its bytes in the library equal its contents and
    // it is copied out, not expanded.
    d.write(d.disk(1) / "FILES.LIB", library_bytes({{"MEMBER.DAT", member, false}}));
    std::string script = project() + R"(@DEFINEDISK
@LABEL = "Disk 1"
@FILE SMALL1.TXT
@FILE SMALL2.TXT
@FILE HUGE.DAT
@FILE EMPTY.TXT
@BEGINLIB FILES.LIB
@FILE MEMBER.DAT
@ENDLIB
@ENDDISK
)";
    Outcome o = d.run(script, "");
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(d.read_c("APP/HUGE.DAT"), huge);
    EXPECT_EQ(d.read_c("APP/MEMBER.DAT"), member);
    EXPECT_EQ(d.read_c("APP/SMALL1.TXT"), small1);
    EXPECT_EQ(d.read_c("APP/SMALL2.TXT"), small2);
    // read_c gives "<missing>" for a file that is not there, so comparing with an empty string
    // also proves that the file was created.
    EXPECT_EQ(d.read_c("APP/EMPTY.TXT"), "");
    // Both small files are read before the first of them is written.
    EXPECT_LT(o.rows.find("Reading: A:\\SMALL2.TXT"), o.rows.find("Writing: C:\\APP\\SMALL1.TXT")) << o.rows;
}

TEST(Copy, ALargeFileWrittenToTheInputDriveIsReopenedBetweenRuns) {
    Distribution d;
    std::string huge = sample_text(200000, 3);
    fs::path source = d.c() / "SRC";
    d.write(source / "HUGE.DAT", huge);
    // SRC is not made by disk(), which would have written the DISK.ID, so the test writes it
    // itself.
    d.disk_id(source, d.product, d.version, "Disk 1");
    d.write(source / "KAPLORE.DAT", project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@FILE HUGE.DAT\n@ENDDISK\n");
    Outcome o = d.run(project() + "\n", "", [](dos::MachineConfig& config) {
        config.program = "C:\\SRC\\KAPLORE.EXE";
        // The callback runs after the fixture has filled drive A:, so this takes the floppy away
        // again. The script given to run() lies on that floppy; the one used is in C:\SRC beside
        // the program.
        config.drives[0] = dos::DriveConfig{};
    });
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(d.read_c("APP/HUGE.DAT"), huge);
}

TEST(Copy, EscWhileInstallingAsksWhetherToAbort) {
    Distribution d;
    d.write(d.disk(1) / "A.TXT", sample_text(1000, 4));
    d.write(d.disk(1) / "B.TXT", sample_text(1000, 5));
    std::string script = project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@FILE A.TXT\n@FILE B.TXT\n@ENDDISK\n";
    d.key_when = "Reading: A:\\A.TXT";
    Outcome no = d.run(script, "N");
    EXPECT_EQ(no.code, 0) << no.transcript;
    EXPECT_TRUE(contains(no.transcript, "Abort the installation (Y/N)?")) << no.transcript;
    // B.TXT comes after the file at which Esc was pressed, so its contents show that the run went
    // on after N.
    EXPECT_EQ(d.read_c("APP/B.TXT"), sample_text(1000, 5));

    Distribution d2;
    d2.write(d2.disk(1) / "A.TXT", sample_text(1000, 4));
    d2.key_when = "Reading: A:\\A.TXT";
    Outcome yes = d2.run(script, "Y ENTER");
    EXPECT_TRUE(contains(yes.transcript, "Execution terminated.")) << yes.transcript;
}

}  // namespace
}  // namespace kaplore::engine_test
