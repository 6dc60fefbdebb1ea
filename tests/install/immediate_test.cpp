// End to end: immediate mode, where the files of the disk in the drive are installed while
// the script is read.
#include <gtest/gtest.h>

#include "install/engine_fixture.hpp"
#include "support/text.hpp"

namespace kaplore::engine_test {
namespace {

using kaplore::testing::contains;

TEST(Immediate, TheFilesOfTheDiskInTheDriveAreInstalledWhileTheBlockIsRead) {
    Distribution d;
    // Each text has its own length and seed, so contents that end up under the wrong name fail the
    // comparison.
    std::string one = sample_text(1500, 1), two = sample_text(4000, 2), packed = sample_text(2500, 3);
    std::string plain = sample_text(700, 4);
    d.write(d.disk(1) / "FILES.LIB", library_bytes({{"ONE.TXT", one, false}, {"TWO.TXT", two, true}}));
    // A compressed file outside a @BEGINLIB block is itself a library with one member of the same
    // name; the script marks it with @DECOMPRESS.
    d.write(d.disk(1) / "PACKED.DAT", library_bytes({{"PACKED.DAT", packed, true}}));
    d.write(d.disk(1) / "PLAIN.TXT", plain);
    // The script lists TWO.TXT before ONE.TXT, the reverse of their order in FILES.LIB, so the
    // members cannot simply be taken as they come.
    std::string script = project("    @IMMEDIATE = 1\n") + R"(@DEFINEDISK
    @LABEL = "Disk 1"
    @DISPLAY
Now installing the first disk.
@PAUSE
    @ENDDISPLAY
    @BEGINLIB FILES.LIB
        @FILE TWO.TXT
        @FILE ONE.TXT
            @OUT DOCS\*.*
    @ENDLIB
    @FILE PACKED.DAT
        @DECOMPRESS
    @FILE PLAIN.TXT
@ENDDISK
)";
    Outcome o = d.run(script, "ENTER");
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(d.read_c("APP/TWO.TXT"), two);
    // @OUT belongs to the @FILE line before it and its *.* keeps the name: ONE.TXT goes to
    // DOCS\ONE.TXT, while TWO.TXT stays directly in APP.
    EXPECT_EQ(d.read_c("APP/DOCS/ONE.TXT"), one);
    EXPECT_EQ(d.read_c("APP/PACKED.DAT"), packed);
    EXPECT_EQ(d.read_c("APP/PLAIN.TXT"), plain);
    EXPECT_TRUE(contains(o.transcript, "Installing Test Product - Please Wait")) << o.transcript;
    EXPECT_TRUE(contains(o.transcript, "Now installing the first disk."));
    // The message comes while the disk is installed: after the first file, before the last.
    EXPECT_LT(o.rows.find("Now installing"), o.rows.find("PLAIN.TXT")) << o.rows;
}

TEST(Immediate, ASplitFileContinuesThroughTheNextDiskBlock) {
    Distribution d;
    std::string a = sample_text(900, 5), big = sample_text(120000, 6), c = sample_text(1100, 7);
    auto parts = split_fragments("BIG.DAT", big, 2);
    // The first part of the split file is appended as the last thing in its library, and on disk 2
    // the second part comes first, so the file runs from the end of one library into the start of
    // the next.
    d.write(d.disk(1) / "DISK1.LIB", library_bytes({{"A.TXT", a, false}}) + parts[0]);
    d.write(d.disk(2) / "DISK2.LIB", parts[1] + library_bytes({{"C.TXT", c, true}}));
    std::string script = project("    @IMMEDIATE = 1\n") + R"(@DEFINEDISK
    @LABEL = "Disk 1"
    @BEGINLIB DISK1.LIB
        @FILE A.TXT
        @FILE BIG.DAT
    @ENDLIB
@ENDDISK
@MKDIR("C:\\BETWEEN")
@DEFINEDISK
    @LABEL = "Disk 2"
    @BEGINLIB DISK2.LIB
        @FILE BIG.DAT
        @FILE C.TXT
    @ENDLIB
@ENDDISK
)";
    // One disk change is enough: A.TXT is finished before the split file starts, and C.TXT follows
    // the second part on disk 2.
    Outcome o = d.run(script, "CTRL-F4 ENTER");
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(d.read_c("APP/A.TXT"), a);
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 120000 bytes.
    EXPECT_TRUE(d.read_c("APP/BIG.DAT") == big) << "BIG.DAT differs";
    EXPECT_EQ(d.read_c("APP/C.TXT"), c);
    // The @MKDIR stands between the two disk blocks, so it has to be carried out although BIG.DAT
    // is still waiting for its second part at that point.
    EXPECT_TRUE(fs::is_directory(d.c() / "BETWEEN"));
    EXPECT_TRUE(contains(o.transcript, "\"Disk 2\" in drive A:"));
}

TEST(Immediate, FilesMetWhileASplitFileWaitsAreInstalledAfterTheScript) {
    Distribution d;
    std::string a = sample_text(900, 5), big = sample_text(120000, 6), c = sample_text(1100, 7), p = "plain";
    auto parts = split_fragments("BIG.DAT", big, 2);
    d.write(d.disk(1) / "DISK1.LIB", library_bytes({{"A.TXT", a, false}}) + parts[0]);
    d.write(d.disk(2) / "PLAIN.TXT", p);
    d.write(d.disk(2) / "DISK2.LIB", parts[1] + library_bytes({{"C.TXT", c, true}}));
    // BIG.DAT is now listed before A.TXT, and PLAIN.TXT before the library with the second part.
    // Both plain entries are therefore met while the split file is incomplete, whereas C.TXT comes
    // after it is whole.
    std::string script = project("    @IMMEDIATE = 1\n") + R"(@DEFINEDISK
    @LABEL = "Disk 1"
    @BEGINLIB DISK1.LIB
        @FILE BIG.DAT
        @FILE A.TXT
    @ENDLIB
@ENDDISK
@DEFINEDISK
    @LABEL = "Disk 2"
    @FILE PLAIN.TXT
    @BEGINLIB DISK2.LIB
        @FILE BIG.DAT
        @FILE C.TXT
    @ENDLIB
@ENDDISK
)";
    // Disk 2 for the split file; then disk 1 for A.TXT and disk 2 for PLAIN.TXT.
    Outcome o = d.run(script, "CTRL-F4 ENTER CTRL-F4 ENTER CTRL-F4 ENTER");
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_TRUE(d.read_c("APP/BIG.DAT") == big) << "BIG.DAT differs";
    EXPECT_EQ(d.read_c("APP/A.TXT"), a);
    EXPECT_EQ(d.read_c("APP/C.TXT"), c);
    EXPECT_EQ(d.read_c("APP/PLAIN.TXT"), p);
}

TEST(Immediate, ADiskThatIsNotInTheDriveIsInstalledAfterTheScript) {
    Distribution d;
    std::string a = sample_text(600, 8), b = sample_text(800, 9);
    d.write(d.disk(1) / "A.TXT", a);
    d.write(d.disk(2) / "B.TXT", b);
    // Nothing is split here. The block for disk 2 is simply read while disk 1 is still in the
    // drive, so B.TXT has to wait, and the single CTRL-F4 brings in its disk.
    std::string script =
        project("    @IMMEDIATE = 1\n") + disk_block(1, "    @FILE A.TXT\n") + disk_block(2, "    @FILE B.TXT\n");
    Outcome o = d.run(script, "CTRL-F4 ENTER");
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(d.read_c("APP/A.TXT"), a);
    EXPECT_EQ(d.read_c("APP/B.TXT"), b);
}

// Small plain files wait in the RAM buffer after their entries are released; their names and
// output names must still be theirs when the buffer is written.
TEST(Immediate, PlainFilesWaitingInTheBufferKeepTheirNames) {
    Distribution d;
    // Different lengths and seeds make it show when two waiting files exchange their names.
    std::string a = sample_text(300, 10), b = sample_text(400, 11), c = sample_text(500, 12);
    d.write(d.disk(1) / "PLAINA.TXT", a);
    d.write(d.disk(1) / "PLAINB.TXT", b);
    d.write(d.disk(1) / "PLAINC.TXT", c);
    // Two files are renamed by @OUT and the third keeps its own name, so both kinds of output name
    // have to outlast their entries.
    std::string script = project("    @IMMEDIATE = 1\n") + R"(@DEFINEDISK
    @LABEL = "Disk 1"
    @FILE PLAINA.TXT
        @OUT OUTA.TXT
    @FILE PLAINB.TXT
        @OUT OUTB.TXT
    @FILE PLAINC.TXT
@ENDDISK
)";
    Outcome o = d.run(script, "ENTER");
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(d.read_c("APP/OUTA.TXT"), a);
    EXPECT_EQ(d.read_c("APP/OUTB.TXT"), b);
    EXPECT_EQ(d.read_c("APP/PLAINC.TXT"), c);
}

}  // namespace
}  // namespace kaplore::engine_test
