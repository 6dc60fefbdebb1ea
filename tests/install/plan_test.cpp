// End to end: what the disk blocks and file entries put into the plan, and their errors.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "install/engine_fixture.hpp"
#include "support/text.hpp"

namespace kaplore::engine_test {
namespace {

using kaplore::testing::contains;

using kaplore::testing::read_host;

// `lines` must end with a newline, or @ENDDISK would join its last line.
std::string one_disk(const std::string& lines) {
    return project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n" + lines + "@ENDDISK\n";
}

struct PathCase {
    const char* out_line;
    // The first part is the drive's host directory: c for C:, d for D:.
    const char* lands;  // host path under the machine's directory
};

class OutPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(OutPaths, TheOutLineNamesTheInstalledFile) {
    Distribution d;
    d.write(d.disk(1) / "README.TXT", "read me");
    Outcome o = d.run(one_disk(std::string("@FILE README.TXT\n") + GetParam().out_line + "\n"), "",
                      [&](dos::MachineConfig& config) {
                          config.drives[3].kind = dos::DriveKind::hard;
                          config.drives[3].root = d.dir.subdir("d").string();
                      });
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(read_host(d.dir.path() / GetParam().lands), "read me");
}

// A star fills in just its own part of the name: SUB\* has no extension part, so README.TXT lands
// as README. A path without a drive goes under C:\APP, while @OUTDRIVE: gives the drive alone, so
// \TOP sits in the root. In the last case a plain @OUT and a @OUT1440K line compete, and the 1440K
// line wins on the hard disk.
INSTANTIATE_TEST_SUITE_P(
    Forms, OutPaths,
    ::testing::Values(PathCase{"@OUT SUB\\*.*", "c/APP/SUB/README.TXT"}, PathCase{"@OUT SUB\\*", "c/APP/SUB/README"},
                      PathCase{"@OUT *.BAK", "c/APP/README.BAK"}, PathCase{"@OUT README.TXT", "c/APP/README.TXT"},
                      PathCase{"", "c/APP/README.TXT"}, PathCase{"@OUT D:\\X\\*.*", "d/X/README.TXT"},
                      PathCase{"@OUT @OUTDRIVE:\\TOP\\*.*", "c/TOP/README.TXT"},
                      PathCase{"@OUT LOW\\*.*\n@OUT1440K HIGH\\*.*", "c/APP/HIGH/README.TXT"}));

// B: has 368640 bytes, 360 times 1024. A.TXT offers a 360K and a 1440K line and the smaller one is
// used; B.TXT has no line for this size and is left out without an error, so the code is still 0.
TEST(SizeClasses, The360KLineWinsOnA360KFloppyAndA1MOnlyEntryIsDropped) {
    Distribution d;
    d.write(d.disk(1) / "A.TXT", "a");
    d.write(d.disk(1) / "B.TXT", "b");
    fs::path floppy = d.dir.subdir("floppy");
    std::string lines = "@FILE A.TXT\n@OUT360K B:\\LOW\\*.*\n@OUT1440K B:\\HIGH\\*.*\n@FILE B.TXT\n@OUT1M B:\\*.*\n";
    Outcome o = d.run(one_disk(lines), "ENTER ENTER", [&](dos::MachineConfig& config) {
        config.drives[1].kind = dos::DriveKind::floppy;
        config.drives[1].media = {floppy.string()};
        config.drives[1].inserted = 0;
        config.drives[1].total_bytes = 368640;
    });
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(read_host(floppy / "LOW" / "A.TXT"), "a");
    EXPECT_EQ(read_host(floppy / "HIGH" / "A.TXT"), "<missing>");
    EXPECT_EQ(read_host(floppy / "B.TXT"), "<missing>");
    // No @OUT line gives a label here, so the disk gets a generated one.
    EXPECT_EQ(read_host(floppy / "DISK.ID"), "Test Product\r\n1.0\r\nKAPLORE Drive B: first disk\r\n");
}

TEST(Selection, GroupsAndOptionsKeepOrDropEntries) {
    Distribution d;
    for (const char* name : {"AB.TXT", "BOTH.TXT", "OPT.TXT", "NOPT.TXT", "PROG"}) d.write(d.disk(1) / name, name);
    // The project selects group B. @GROUP AB lists alternatives, so AB.TXT is kept; two @GROUP
    // lines must both hold, and A does not, so BOTH.TXT is dropped. The dot in PROG. stands for an
    // empty extension and finds the host file PROG.
    std::string lines =
        "@FILE AB.TXT\n@GROUP AB\n@FILE BOTH.TXT\n@GROUP A\n@GROUP B\n"
        "@FILE OPT.TXT\n@OPTION 7\n@FILE NOPT.TXT\n@OPTION 8\n@FILE PROG.\n";
    std::string script = project("    @GROUP = \"B\"\n") + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n" + lines + "@ENDDISK\n";
    // No option is chosen: both option entries are dropped.
    Outcome o = d.run(script, "");
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(d.read_c("APP/AB.TXT"), "AB.TXT");
    EXPECT_EQ(d.read_c("APP/BOTH.TXT"), "<missing>");
    EXPECT_EQ(d.read_c("APP/OPT.TXT"), "<missing>");
    EXPECT_EQ(d.read_c("APP/PROG"), "PROG");
}

struct ErrorCase {
    const char* title;
    const char* script_lines;  // the lines of one disk block (without @DEFINEDISK)
    const char* message;
};

class PlanErrors : public ::testing::TestWithParam<ErrorCase> {};

// A.TXT is present on the disk, so its absence from APP shows that the error stopped the run
// before copying, also where a complete @FILE entry comes first.
TEST_P(PlanErrors, EndTheRunWithTheirMessage) {
    Distribution d;
    d.write(d.disk(1) / "A.TXT", "a");
    // @DEFINEDISK is supplied here but @LABEL and @ENDDISK are not, so that a case can leave
    // either out.
    std::string script = project() + "@DEFINEDISK\n" + GetParam().script_lines;
    Outcome o = d.run(script, "ESC ENTER");
    EXPECT_TRUE(contains(o.transcript, GetParam().message)) << o.transcript;
    EXPECT_EQ(d.read_c("APP/A.TXT"), "<missing>");
}

// A case may end where its error is expected: LibraryTwice stops at the second @BEGINLIB, so it
// needs no closing lines. EndOfScript leaves out @ENDDISK to run into the end of the script, and
// OutOrder gives 720K before 360K.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanErrors,
    ::testing::Values(
        ErrorCase{"NoLabel", "@FILE A.TXT\n@ENDDISK\n", "\"@LABEL\" expected but not found"},
        ErrorCase{"LibraryOpen", "@LABEL = \"Disk 1\"\n@BEGINLIB L\n@FILE A.TXT\n@ENDDISK\n", "\"@ENDLIB\" expected"},
        ErrorCase{"LibraryTwice", "@LABEL = \"Disk 1\"\n@BEGINLIB L\n@BEGINLIB M\n", "\"@BEGINLIB\" was not expected"},
        ErrorCase{"EndLibAlone", "@LABEL = \"Disk 1\"\n@ENDLIB\n", "\"@ENDLIB\" was not expected"},
        ErrorCase{"Wildcard", "@LABEL = \"Disk 1\"\n@FILE *.TXT\n@ENDDISK\n",
                  "Ambiguous filenames may only be used for files in a library"},
        ErrorCase{"OutOrder", "@LABEL = \"Disk 1\"\n@FILE A.TXT\n@OUT720K X\n@OUT360K Y\n@ENDDISK\n",
                  "\"@Outxxx commands are not in ascending order\" was not expected"},
        ErrorCase{"ZeroCrc", "@LABEL = \"Disk 1\"\n@FILE A.TXT\n@CRC 0\n@ENDDISK\n", "\"CRC number\" expected"},
        ErrorCase{"DisplayNotInstalled", "@LABEL = \"Disk 1\"\n@DISPLAY\nx\n@ENDDISPLAY\n@ENDDISK\n",
                  "\"@DISPLAY\" was not expected"},
        ErrorCase{"EndOfScript", "@LABEL = \"Disk 1\"\n@FILE A.TXT\n",
                  "\"EOF inside @DefineDisk block\" was not expected"}),
    [](const auto& info) { return std::string(info.param.title); });

// The conflict lies between the project block's @REQUIRES and an entry's @SIZE, so this needs a
// project text of its own and cannot be a row of the table above.
TEST(PlanErrors, SizesCannotBeGivenWithTheProjectRequirement) {
    Distribution d;
    d.write(d.disk(1) / "A.TXT", "a");
    std::string script =
        project("    @REQUIRES 100\n") + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@FILE A.TXT\n@SIZE 5\n@ENDDISK\n";
    Outcome o = d.run(script, "ESC ENTER");
    EXPECT_TRUE(contains(o.transcript, "@Size commands cannot be used when @Requires is specified")) << o.transcript;
}

struct DiskIdCase {
    const char* title;
    const char* disk_id;
    bool accepted;
};

class DiskIds : public ::testing::TestWithParam<DiskIdCase> {};

TEST_P(DiskIds, TheLabelFileIsComparedWithoutCaseAndTrailingBlanks) {
    Distribution d;
    d.write(d.disk(1) / "A.TXT", "a");
    d.write(d.disk(1) / "DISK.ID", GetParam().disk_id);
    Outcome o = d.run(one_disk("@FILE A.TXT\n"), "ESC ENTER");
    if (GetParam().accepted) {
        EXPECT_EQ(o.code, 0) << o.transcript;
        EXPECT_EQ(d.read_c("APP/A.TXT"), "a");
    } else {
        // Either ending counts as a rejection, the code -2 or the message of a terminated run.
        // What matters is that nothing was copied.
        EXPECT_TRUE(o.code == -2 || contains(o.transcript, "Execution terminated.")) << o.transcript;
        EXPECT_EQ(d.read_c("APP/A.TXT"), "<missing>");
    }
}

// Trailing blanks include the tab in CaseAndBlanks, and a bare LF ends a line as well as CRLF
// does. An empty version counts as a mismatch with 1.0, not as a match for any version. The last
// three rows change one line each: label, product, version.
INSTANTIATE_TEST_SUITE_P(Files, DiskIds,
                         ::testing::Values(DiskIdCase{"Exact", "Test Product\r\n1.0\r\nDisk 1\r\n", true},
                                           DiskIdCase{"CaseAndBlanks", "TEST PRODUCT  \r\n1.0\t\r\ndisk 1 \r\n", true},
                                           DiskIdCase{"UnixLineEnds", "Test Product\n1.0\nDisk 1\n", true},
                                           DiskIdCase{"EmptyVersion", "Test Product\r\n\r\nDisk 1\r\n", false},
                                           DiskIdCase{"OtherLabel", "Test Product\r\n1.0\r\nDisk 2\r\n", false},
                                           DiskIdCase{"OtherProduct", "Another\r\n1.0\r\nDisk 1\r\n", false},
                                           DiskIdCase{"OtherVersion", "Test Product\r\n2.0\r\nDisk 1\r\n", false}),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace kaplore::engine_test
