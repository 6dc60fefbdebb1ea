// End to end: the overwrite policies, @APPENDTO, absolute output paths and missing directories.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "install/engine_fixture.hpp"
#include "support/text.hpp"

namespace kaplore::engine_test {
namespace {

using kaplore::testing::contains;

struct PolicyCase {
    const char* title;
    const char* entry_lines;  // after "@FILE <name>"
    const char* member;       // STORED.TXT (copied) or PACKED.TXT (decompressed)
    const char* keys;
    bool replaced;      // the new bytes, else the old file stays
    const char* shown;  // a line the run shows
};

class Policy : public ::testing::TestWithParam<PolicyCase> {};

// The old file has 900 bytes and the new one 500, so a replacement that failed to truncate would
// leave a tail and fail the comparison. LATER.TXT follows in the same library and shows that
// keeping a file neither ends the run nor loses the place in the library.
TEST_P(Policy, DecidesWhatBecomesOfAnExistingFile) {
    const PolicyCase& c = GetParam();
    Distribution d;
    std::string fresh = sample_text(500, 1), old = sample_text(900, 2), later = sample_text(200, 3);
    d.write(d.disk(1) / "FILES.LIB",
            library_bytes({{"STORED.TXT", fresh, false}, {"PACKED.TXT", fresh, true}, {"LATER.TXT", later, false}}));
    d.write(d.c() / "APP" / c.member, old);
    std::string script = project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@BEGINLIB FILES.LIB\n@FILE " + c.member + "\n" +
                         c.entry_lines + "\n@FILE LATER.TXT\n@ENDLIB\n@ENDDISK\n";
    Outcome o = d.run(script, c.keys);
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(d.read_c(std::string("APP/") + c.member), c.replaced ? fresh : old);
    EXPECT_EQ(d.read_c("APP/LATER.TXT"), later);
    EXPECT_TRUE(contains(o.rows, c.shown)) << o.rows;
}

// Without a policy line an existing file is replaced, as with @OVERWRITE. @NOOVERWRITE keeps the
// old file of a stored member but not of a compressed one, as the last case pins down. The titles
// become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Policy,
    ::testing::Values(PolicyCase{"Default", "", "STORED.TXT", "", true, "Writing: C:\\APP\\STORED.TXT"},
                      PolicyCase{"Overwrite", "@OVERWRITE", "STORED.TXT", "", true, "Writing: C:\\APP\\STORED.TXT"},
                      PolicyCase{"AskYes", "@ASKOVERWRITE", "STORED.TXT", "Y", true, "and is about to be overwritten."},
                      PolicyCase{"AskNo", "@ASKOVERWRITE", "STORED.TXT", "N", false, "Skipping: C:\\APP\\STORED.TXT"},
                      PolicyCase{"Never", "@NOOVERWRITE", "STORED.TXT", "", false, "Skipping: C:\\APP\\STORED.TXT"},
                      PolicyCase{"CompressedIgnoresPolicy", "@NOOVERWRITE", "PACKED.TXT", "", true,
                                 "Decompressing: PACKED.TXT"}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(Append, AddsToAnExistingFileAndACopyWithoutTargetIsFatal) {
    Distribution d;
    std::string extra = sample_text(300, 4);
    d.write(d.disk(1) / "EXTRA.TXT", extra);
    d.write(d.c() / "CONFIG.LOG", "first line\r\n");
    std::string script = project() + R"(@DEFINEDISK
@LABEL = "Disk 1"
@FILE EXTRA.TXT
    @APPENDTO C:\CONFIG.LOG
@ENDDISK
)";
    Outcome o = d.run(script, "");
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(d.read_c("CONFIG.LOG"), "first line\r\n" + extra);
    EXPECT_TRUE(contains(o.rows, "Appending: C:\\CONFIG.LOG"));

    // The same script runs against a fresh machine without CONFIG.LOG: @APPENDTO opens an existing
    // file and does not create one, so the run stops with an error. ESC and ENTER answer it.
    Distribution missing;
    missing.write(missing.disk(1) / "EXTRA.TXT", extra);
    Outcome f = missing.run(script, "ESC ENTER");
    EXPECT_TRUE(contains(f.transcript, "Unable to reopen output file: \"C:\\CONFIG.LOG\"")) << f.transcript;
}

// A.TXT is sent to another drive, B.TXT to a full path, and C.TXT to a path without a drive, which
// lands under C:\APP. In DOCS\*.DOC the star takes the member's base name, so C.TXT becomes C.DOC.
// B.TXT is compressed, so directories are made for both kinds of member.
TEST(OutputPaths, AbsoluteAndRelativePathsWithMissingDirectoriesMadeLevelByLevel) {
    Distribution d;
    std::string a = sample_text(400, 5), b = sample_text(600, 6), c = sample_text(800, 7);
    d.write(d.disk(1) / "FILES.LIB", library_bytes({{"A.TXT", a, false}, {"B.TXT", b, true}, {"C.TXT", c, false}}));
    std::string script = project() + R"(@DEFINEDISK
@LABEL = "Disk 1"
@BEGINLIB FILES.LIB
@FILE A.TXT
    @OUT D:\TOOLS\BIN\*.*
@FILE B.TXT
    @OUTABS C:\OTHER\B.BAK
@FILE C.TXT
    @OUT DOCS\*.DOC
@ENDLIB
@ENDDISK
)";
    Outcome o = d.run(script, "", [&](dos::MachineConfig& config) {
        config.drives[3].kind = dos::DriveKind::hard;
        config.drives[3].root = d.dir.subdir("d").string();
    });
    EXPECT_EQ(o.code, 0) << o.transcript;
    // This file is on D:, so it is read from the host directory that serves as that drive's root.
    std::ifstream in(d.dir.path() / "d" / "TOOLS" / "BIN" / "A.TXT", std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, a);
    EXPECT_EQ(d.read_c("OTHER/B.BAK"), b);
    EXPECT_EQ(d.read_c("APP/DOCS/C.DOC"), c);
    EXPECT_TRUE(contains(o.rows, "Making: TOOLS"));
    EXPECT_TRUE(contains(o.rows, "Making: BIN"));
}

// SETUP.EXE lies between the two matches and must be passed over, and the @OUT line applies to
// both matches. *.COM matches no member; for a pattern that is no error, as the exit code 0 shows.
TEST(Wildcards, AMemberPatternInstallsEveryMatchInLibraryOrder) {
    Distribution d;
    std::string r = sample_text(100, 8), s = sample_text(200, 9), n = sample_text(300, 10);
    d.write(d.disk(1) / "FILES.LIB",
            library_bytes({{"README.TXT", r, false}, {"SETUP.EXE", s, true}, {"NOTES.TXT", n, true}}));
    std::string script = project() + R"(@DEFINEDISK
@LABEL = "Disk 1"
@BEGINLIB FILES.LIB
@FILE *.TXT
    @OUT TEXT\*.*
@FILE *.COM
@ENDLIB
@ENDDISK
)";
    Outcome o = d.run(script, "");
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(d.read_c("APP/TEXT/README.TXT"), r);
    EXPECT_EQ(d.read_c("APP/TEXT/NOTES.TXT"), n);
    EXPECT_EQ(d.read_c("APP/SETUP.EXE"), "<missing>");
    // By name NOTES.TXT would come first; README.TXT leads because it is first in the library.
    EXPECT_LT(o.rows.find("README.TXT"), o.rows.find("NOTES.TXT"));
}

// The pattern takes in SUB\EVIL.SYS, but the backslash makes the name a path, so the member is
// reported and Y goes on to GOOD.SYS. CONFIG.SYS in the root checks that an existing file was left
// as it was.
TEST(Wildcards, AStoredNameThatIsNoPlainFileNameIsReportedAndNotInstalled) {
    Distribution d;
    d.write(d.c() / "CONFIG.SYS", "FILES=30\r\n");
    d.write(d.disk(1) / "FILES.LIB", library_bytes({{"SUB\\EVIL.SYS", "evil", false}, {"GOOD.SYS", "good", false}}));
    std::string script =
        project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@BEGINLIB FILES.LIB\n@FILE *.SYS\n@ENDLIB\n@ENDDISK\n";
    Outcome o = d.run(script, "Y");
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_NE(o.transcript.find("File damage has been detected."), std::string::npos) << o.transcript;
    EXPECT_NE(o.rows.find("Skipping: SUB\\EVIL.SYS"), std::string::npos) << o.rows;
    EXPECT_EQ(d.read_c("CONFIG.SYS"), "FILES=30\r\n");
    EXPECT_EQ(d.read_c("APP/SUB/EVIL.SYS"), "<missing>");
    EXPECT_EQ(d.read_c("APP/GOOD.SYS"), "good");
}

TEST(Libraries, AMissingMemberIsFatalAndABadHeaderEndsTheWalk) {
    Distribution d;
    std::string lib = library_bytes({{"ONE.TXT", "one", false}, {"TWO.TXT", "two", false}});
    // ONE.TXT takes 41 header bytes and 3 data bytes, so the header of TWO.TXT starts at 44 and
    // this is byte 83. The sum holds while ONE.TXT is stored first with 3 bytes. XOR with 0x55
    // changes the byte whatever its value.
    lib[41 + 3 + 39] ^= 0x55;  // the check bytes of TWO.TXT's header
    d.write(d.disk(1) / "FILES.LIB", lib);
    std::string script = project() + R"(@DEFINEDISK
@LABEL = "Disk 1"
@BEGINLIB FILES.LIB
@FILE ONE.TXT
@FILE TWO.TXT
@ENDLIB
@ENDDISK
)";
    Outcome o = d.run(script, "ESC ENTER");
    // The header's report is console output: on the screen at the cursor while the error waits.
    std::string waiting = o.transcript.substr(0, o.transcript.find("--- final screen ---"));
    EXPECT_TRUE(contains(waiting, "Corrupted library file header")) << o.transcript;
    EXPECT_TRUE(contains(o.transcript, "File expected but not found in library")) << o.transcript;
    // The report stays on the emulated screen and does not leak into the run's captured output
    // streams.
    EXPECT_EQ(o.out + o.err, "");
    // ONE.TXT has an intact header, yet the error at TWO.TXT comes before it is written.
    EXPECT_EQ(d.read_c("APP/ONE.TXT"), "<missing>");
}

}  // namespace
}  // namespace kaplore::engine_test
