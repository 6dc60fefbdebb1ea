// Where the edited files go: only listed, a prototype file, asked, and the fallbacks when the
// real file cannot be replaced or the boot floppy is not in its drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "sysfiles_run.hpp"

namespace kaplore {
namespace {

using testing::SysfilesRun;
namespace fs = std::filesystem;

// Both directives carry their own line break, so @ENDAUTOEXEC can follow directly. Four
// backslashes here become two in the script and one in the file.
const char* const path_block_body = "@PATH \"C:\\\\APP\"\n@SETREPLACE(\"TEMP\", \"C:\\\\TMP\")\n";

// An empty mode leaves a blank line in the block, which then has the screen listing as its
// default.
std::string autoexec_block(const char* mode) {
    return std::string("@SETAUTOEXEC\n") + mode + "\n" + path_block_body + "@ENDAUTOEXEC\n";
}

// Neither file changes, and no backup or prototype appears. The messages say what should be done,
// where the overwrite mode says what has been done.
TEST(Modes, ScreenPrototypeOnlyListsTheChanges) {
    SysfilesRun r;
    r.put("AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
    r.put("CONFIG.SYS", "FILES=10\r\n");
    ASSERT_EQ(r.run(autoexec_block("") + "@SETCONFIG\n@FILES = 20\n@ENDCONFIG\n"), 0) << r.transcript();
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), "PATH C:\\DOS\r\n");
    EXPECT_EQ(r.get("CONFIG.SYS"), "FILES=10\r\n");
    EXPECT_FALSE(r.exists("AUTOEXEC.BAK") || r.exists("AUTOEXEC.NEW") || r.exists("CONFIG.BAK"));
    EXPECT_TRUE(r.shown("The following changes need to be incorporated into: AUTOEXEC.BAT"));
    EXPECT_TRUE(r.shown("The node \"C:\\APP\" should be added to the existing PATH command"));
    EXPECT_TRUE(r.shown("The new variable \"TEMP\" should be set to \"C:\\TMP\""));
    EXPECT_TRUE(r.shown("The following changes need to be incorporated into: CONFIG.SYS"));
    EXPECT_TRUE(r.shown("The FILES= size should be increased from 10 to 20"));
    EXPECT_TRUE(r.shown("Press [Esc] to quit, any other key to continue"));
}

// The lines of the first transcript screen that shows `text`.
std::vector<std::string> screen_showing(const SysfilesRun& r, const std::string& text) {
    std::string all = r.transcript();
    std::size_t at = all.find(text);
    if (at == std::string::npos) return {};
    // Goes back from the text to the marker line above it and starts after that line's end. With
    // no marker before the text, npos + 1 wraps to 0 and the lines are taken from the start of the
    // transcript.
    std::size_t start = all.rfind("--- screen", at);
    start = all.find('\n', start) + 1;
    std::istringstream in(all.substr(start));
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < 25 && std::getline(in, line)) lines.push_back(line);
    return lines;
}

TEST(Modes, TheListingStandsUnderAFramedHeading) {
    SysfilesRun r;
    r.put("AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
    ASSERT_EQ(r.run(autoexec_block("")), 0);
    std::vector<std::string> rows = screen_showing(r, "Press [Esc] to quit");
    // A text that was not found gives an empty vector; the assertion stops the test before the
    // rows are indexed.
    ASSERT_EQ(rows.size(), 25u);
    // rfind with position 0 is a prefix test, as a match can be found at index 0 alone. What
    // follows on the row is left open.
    EXPECT_EQ(rows[1].rfind("█┌─", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].rfind("█│The following changes need to be incorporated into: AUTOEXEC.BAT ", 0), 0u) << rows[2];
    EXPECT_EQ(rows[3].rfind("█└─", 0), 0u) << rows[3];
    EXPECT_EQ(rows[4].rfind("█The node \"C:\\APP\" should be added to the existing PATH command", 0), 0u) << rows[4];
    EXPECT_EQ(rows[5].rfind("█The new variable \"TEMP\" should be set to \"C:\\TMP\"", 0), 0u) << rows[5];
}

// @TERSE silences reports, but here the listing is the result itself and must still be shown. With
// no AUTOEXEC.BAT there is no PATH command to extend, so a full PATH= line is advised.
TEST(Modes, ScreenPrototypeWithTerseStillLists) {
    SysfilesRun r;
    ASSERT_EQ(r.run(std::string("@SETAUTOEXEC\n@TERSE\n") + path_block_body + "@ENDAUTOEXEC\n"), 0);
    EXPECT_TRUE(r.shown("A \"PATH=C:\\APP\" line should be added"));
    EXPECT_FALSE(r.exists("AUTOEXEC.BAT"));
}

// Without an earlier AUTOEXEC.NEW the prototype is a fragment for the user to incorporate: its
// PATH line holds C:\APP but not the existing C:\DOS.
TEST(Modes, DiskPrototypeWithoutAnEarlierOneHoldsOnlyTheAdditions) {
    SysfilesRun r;
    r.put("AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
    ASSERT_EQ(r.run(autoexec_block("@DISKPROTO")), 0) << r.transcript();
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), "PATH C:\\DOS\r\n");
    EXPECT_EQ(r.get("AUTOEXEC.NEW"), "PATH=C:\\APP\r\nSET TEMP=C:\\TMP\r\n");
    EXPECT_TRUE(r.shown("File AUTOEXEC.NEW will be created on drive C:"));
    EXPECT_TRUE(r.shown("The file C:\\AUTOEXEC.NEW has been created containing a prototype"));
    EXPECT_TRUE(r.shown("AUTOEXEC.BAT file.  You should incorporate the C:\\AUTOEXEC.NEW"));
}

TEST(Modes, DiskPrototypeOverAnEarlierOneIsTheWholeMergedFileAndLeavesTheBackupAlone) {
    SysfilesRun r;
    r.put("AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
    r.put("AUTOEXEC.NEW", "EARLIER PROTOTYPE\r\n");
    r.put("AUTOEXEC.BAK", "THE USER'S BACKUP\r\n");
    ASSERT_EQ(r.run(autoexec_block("@DISKPROTO")), 0) << r.transcript();
    EXPECT_EQ(r.get("AUTOEXEC.NEW"), "PATH C:\\DOS;C:\\APP\r\nSET TEMP=C:\\TMP\r\n");
    EXPECT_EQ(r.get("AUTOEXEC.BAK"), "THE USER'S BACKUP\r\n");
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), "PATH C:\\DOS\r\n");
}

TEST(Modes, AskOverwriteYesEditsTheFile) {
    SysfilesRun r("Y ENTER ENTER");
    r.put("AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
    ASSERT_EQ(r.run(autoexec_block("@ASKOVERWRITE")), 0) << r.transcript();
    EXPECT_TRUE(r.shown("May I create/modify your AUTOEXEC.BAT file if needed (Y/N)?"));
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), "PATH C:\\DOS;C:\\APP\r\nSET TEMP=C:\\TMP\r\n");
}

// N does not drop the edit silently; it turns the overwrite into the screen listing.
TEST(Modes, AskOverwriteNoOnlyLists) {
    SysfilesRun r("N ENTER ENTER");
    r.put("AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
    ASSERT_EQ(r.run(autoexec_block("@ASKOVERWRITE")), 0) << r.transcript();
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), "PATH C:\\DOS\r\n");
    EXPECT_TRUE(r.shown("should be added to the existing PATH command"));
}

// ESC differs from N: it ends the run instead of falling back to the listing. The result of run is
// not checked here.
TEST(Modes, EscAtTheQuestionEndsTheInstallation) {
    SysfilesRun r("ESC ENTER ENTER");
    r.put("AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
    r.run(autoexec_block("@ASKOVERWRITE"));
    EXPECT_TRUE(r.shown("Execution terminated."));
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), "PATH C:\\DOS\r\n");
}

TEST(Modes, AFileThatCannotBeRenamedToItsBackupGivesAPrototype) {
    SysfilesRun r;
    r.put("AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
    // A directory with the backup's name stands in the way of the rename, which forces the
    // fallback to a disk prototype.
    fs::create_directories(r.c() / "AUTOEXEC.BAK");
    ASSERT_EQ(r.run(autoexec_block("@OVERWRITE")), 0) << r.transcript();
    EXPECT_TRUE(r.shown("Unable to rename C:\\AUTOEXEC.BAT to C:\\AUTOEXEC.BAK"));
    EXPECT_TRUE(r.shown("Attempting to create a disk prototype file"));
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), "PATH C:\\DOS\r\n");
    EXPECT_EQ(r.get("AUTOEXEC.NEW"), "PATH=C:\\APP\r\nSET TEMP=C:\\TMP\r\n");
}

// The rewrite goes to a temporary until complete: a disk that fills halfway leaves the user's
// AUTOEXEC.BAT as it was, under its own name, and no temporary behind.
TEST(Modes, ADiskFillingDuringTheRewriteLeavesTheOldFileInPlace) {
    SysfilesRun r("ESC ENTER ENTER ENTER", [](dos::MachineConfig& config, const testing::TempDir&) {
        config.drives[2].faults.disk_full_after = 10;
    });
    r.put("AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
    r.run(autoexec_block("@OVERWRITE"));
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), "PATH C:\\DOS\r\n") << r.transcript();
    // A temporary left behind would show by this prefix. substr(0, 4) is valid for shorter names
    // too, as it returns what there is.
    for (auto& entry : fs::directory_iterator(r.c()))
        EXPECT_NE(entry.path().filename().string().substr(0, 4), "~KAP") << entry.path();
}

// Two fallbacks follow each other: the rewrite fails, the prototype fails on the same drive, and
// the listing, which needs no write, is left. The run still ends with 0.
TEST(Modes, AWriteProtectedDriveFallsThroughThePrototypeToTheScreenListing) {
    SysfilesRun r("ENTER ENTER ENTER ENTER ENTER ENTER",
                  [](dos::MachineConfig& config, const testing::TempDir&) { config.drives[2].write_protected = true; });
    r.put("AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
    ASSERT_EQ(r.run(autoexec_block("@OVERWRITE")), 0) << r.transcript();
    EXPECT_EQ(r.get("AUTOEXEC.BAT"), "PATH C:\\DOS\r\n");
    EXPECT_FALSE(r.exists("AUTOEXEC.NEW"));
    EXPECT_TRUE(r.shown("Disk Error on Drive C: Attempt to write on protected diskette"));
    EXPECT_TRUE(r.shown("should be added to the existing PATH command"));
}

// The machine boots from floppy drive A:, whose medium lacks COMMAND.COM; C: is the output.
void boot_floppy(dos::MachineConfig& config, const testing::TempDir& dir) {
    // Boot drive and COMSPEC both point to A:, which matches the A:\COMMAND.COM that the floppy
    // screen is expected to name.
    config.probes.boot_drive = 'A';
    config.environment["COMSPEC"] = "A:\\COMMAND.COM";
    config.drives[0].kind = dos::DriveKind::floppy;
    config.drives[0].media = {dir.subdir("boot").string()};
    config.drives[0].inserted = 0;
}

// N sends both files to C:\DEMO under their .NEW names, holding just the additions. The question
// must come once, although two files are edited.
TEST(Modes, WithoutTheBootFloppySampleFilesGoToTheInstallationDirectory) {
    SysfilesRun r("N ENTER ENTER ENTER ENTER", boot_floppy);
    fs::create_directories(r.c() / "DEMO");
    std::string body = autoexec_block("@OVERWRITE") + "@SETCONFIG\n@OVERWRITE\n@FILES = 30\n@ENDCONFIG\n";
    ASSERT_EQ(r.run(body), 0) << r.transcript();
    EXPECT_TRUE(r.shown("This system boots from drive A:, which is a removable (floppy)"));
    EXPECT_TRUE(r.shown("    A:\\COMMAND.COM"));
    EXPECT_TRUE(r.shown("Press  N  to create sample system files on drive C: instead"));
    EXPECT_EQ(r.get("DEMO/AUTOEXEC.NEW"), "PATH=C:\\APP\r\nSET TEMP=C:\\TMP\r\n");
    EXPECT_EQ(r.get("DEMO/CONFIG.NEW"), "FILES=30\r\n");
    EXPECT_TRUE(r.shown("The file C:\\DEMO\\AUTOEXEC.NEW has been created containing a prototype"));
    // Asked once for both files.
    std::string all = r.transcript();
    std::size_t first = all.find("This system boots from drive A:");
    // The search starts at the next screen marker, so the question's own screen is not counted; a
    // second question for CONFIG.SYS would be found there.
    EXPECT_EQ(all.find("This system boots from drive A:", all.find("--- screen", first)), std::string::npos);
}

// Y leads to the ordinary edit, now on A:. The node C:\APP is added as given although the file is
// on another drive, and the backup lies on the floppy too.
TEST(Modes, WithTheBootFloppyPutInTheFloppysFilesAreEdited) {
    SysfilesRun r("Y ENTER ENTER ENTER ENTER", boot_floppy);
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the run reads it.
    std::ofstream(r.tm.dir.path() / "boot" / "AUTOEXEC.BAT", std::ios::binary) << "PATH A:\\DOS\r\n";
    ASSERT_EQ(r.run(autoexec_block("@OVERWRITE")), 0) << r.transcript();
    std::ifstream in(r.tm.dir.path() / "boot" / "AUTOEXEC.BAT", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "PATH A:\\DOS;C:\\APP\r\nSET TEMP=C:\\TMP\r\n");
    EXPECT_TRUE(fs::exists(r.tm.dir.path() / "boot" / "AUTOEXEC.BAK"));
}

}  // namespace
}  // namespace kaplore

namespace kaplore {
namespace {

// Like boot_floppy, but the drive is given no medium, so opening a file on A: fails.
void empty_boot_floppy(dos::MachineConfig& config, const testing::TempDir&) {
    config.probes.boot_drive = 'A';
    config.environment["COMSPEC"] = "A:\\COMMAND.COM";
    config.drives[0].kind = dos::DriveKind::floppy;
}

// The answer Y is taken at its word until the open on A: fails. The listing follows, and
// AUTOEXEC.BAT must not be created on C: instead.
TEST(Modes, ClaimingAnEmptyBootFloppyWasPutInEndsInTheScreenListing) {
    testing::SysfilesRun r("Y ENTER ENTER ENTER ENTER ENTER", empty_boot_floppy);
    ASSERT_EQ(r.run(std::string("@SETAUTOEXEC\n@OVERWRITE\n@PATH \"C:\\\\APP\"\n@ENDAUTOEXEC\n")), 0) << r.transcript();
    EXPECT_TRUE(r.shown("Unable to open A:\\AUTOEXEC.BAT"));
    EXPECT_TRUE(r.shown("A \"PATH=C:\\APP\" line should be added"));
    EXPECT_FALSE(r.exists("AUTOEXEC.BAT"));
}

}  // namespace
}  // namespace kaplore
