// @GETOUTDRIVE and the disk-type question: the menus on screen, the drives offered and the
// one the menu starts on, drives that are refused, the target variable and the disk types.
#include <gtest/gtest.h>

#include <cstring>

#include "install/drive_table.hpp"
#include "question_support.hpp"
#include "support/text.hpp"

namespace kaplore {
namespace {

using testing::expect_golden;
using testing::QuestionRun;
using testing::region;
using testing::TempDir;

using kaplore::testing::contains;

// Drives are indexed from 0 for A:, so C: is 2 and D: is 3. The root is a directory inside the
// test's temporary one.
void hard(dos::MachineConfig& c, const TempDir& dir, int drive, const char* name) {
    c.drives[std::size_t(drive)].kind = dos::DriveKind::hard;
    c.drives[std::size_t(drive)].root = dir.subdir(name).string();
}

// A: an empty floppy drive, C: and D: hard disks, E: a network drive.
void four_drives(dos::MachineConfig& c, const TempDir& dir) {
    // One diskette is available, but inserted = -1 leaves the drive empty. C: is not set up here,
    // so it has to be in the configuration already.
    c.drives[0].kind = dos::DriveKind::floppy;
    c.drives[0].media = {dir.subdir("a1").string()};
    c.drives[0].inserted = -1;
    hard(c, dir, 3, "d");
    // The network drive is the one whose disk type the installer has to ask for; the DiskType
    // tests below depend on that.
    c.drives[4].kind = dos::DriveKind::network;
    c.drives[4].root = dir.subdir("e").string();
}

// As four_drives, with nothing free on D:.
void full_d(dos::MachineConfig& c, const TempDir& dir) {
    four_drives(c, dir);
    // Zero free bytes is what makes the installer refuse the drive after it has been chosen.
    c.drives[3].free_bytes = 0;
}

// As four_drives, with a full diskette in A:.
void full_diskette(dos::MachineConfig& c, const TempDir& dir) {
    four_drives(c, dir);
    // Index 0 puts the first entry of media into the drive, so there is a disk whose free space
    // can be checked.
    c.drives[0].inserted = 0;
    c.drives[0].free_bytes = 0;
}

// C: to P:, fourteen hard disks.
void fourteen_drives(dos::MachineConfig& c, const TempDir& dir) {
    // The loop adds the thirteen drives D: to P:, indexes 3 to 15. C:, already configured, makes
    // fourteen.
    for (int d = 3; d < 16; ++d) hard(c, dir, d, std::string(1, char('a' + d)).c_str());
}

// Gives 1 for a removable disk and 0 for a hard disk. The letter must be a capital, since it is
// turned into an index by subtracting 'A'.
int disk_type(const QuestionRun& r, char letter) { return r.run->drive_table->at(letter - 'A').removable; }

constexpr const char* which_drive = "@GETOUTDRIVE\nInstall onto which drive?\n@ENDOUTDRIVE\n";

// The bar starts on C:, so one step down reaches D:. B: does not exist and takes no row.
TEST(OutDrive, MenuOfThePresentDrivesStartsOnTheOutputDrive) {
    QuestionRun r(which_drive, "DOWN ENTER", four_drives);
    EXPECT_EQ(r.compile(), -1) << r.report();
    auto screens = r.screens();
    ASSERT_EQ(screens.size(), 2u);
    expect_golden("out_drive_menu.txt", screens[0]);
    EXPECT_EQ(r.var("@OUTDRIVE")->byte_value, 'D');
}

// The bar starts on the current output drive. If that drive is not offered, the nearest offered
// one below it is taken, and if there is none below, the first item. With C suppressed the start
// is A; with A and C suppressed it is D.
TEST(OutDrive, SuppressedDrivesAndTheDefaultItem) {
    struct Case {
        const char* before;
        const char* lines;
        const char* items;  // the menu's first column of letters
        char chosen;        // Enter takes the default item
        const char* keys = "ENTER";
    } cases[] = {
        {"", "", "ACDE", 'C'},
        {"@OUTDRIVE = D\n", "@SUPPRESS A\n@SUPPRESS b\n", "CDE", 'D'},
        {"", "@SUPPRESS C\n", "ADE", 'A'},                    // the empty floppy drive is accepted
        {"", "@SUPPRESS A @SUPPRESS C\n", "DE", 'D'},         // none at or below C: the first
        {"@OUTDRIVE = Z\n", "", "ACDE", 'E', "ENTER ENTER"},  // walked down to E, then its disk type
    };
    for (const auto& c : cases) {
        QuestionRun r(std::string(c.before) + "@GETOUTDRIVE\n" + c.lines + "@ENDOUTDRIVE\n", c.keys, four_drives);
        EXPECT_EQ(r.compile(), -1) << c.lines << r.report();
        auto screens = r.screens();
        ASSERT_FALSE(screens.empty()) << c.lines;
        std::string items;
        // Items begin at column 34 and "  Drive " is 8 characters long, so the letter is in column
        // 34 + 8 = 42. One row is read for each expected letter, starting at row 5.
        for (int row = 5; row < 5 + int(std::strlen(c.items)); ++row) items += region(screens[0], row, 42, row, 42)[0];
        EXPECT_EQ(items, c.items) << c.lines;
        EXPECT_EQ(r.var("@OUTDRIVE")->byte_value, c.chosen) << c.lines;
    }
}

// Eleven rows from row 5 reach row 15, which holds the eleventh drive, M:. The frame in row 16
// shows that the list ends there, and End brings P:, the fourteenth, into the bottom row.
TEST(OutDrive, FourteenDrivesShowElevenItemsAndScroll) {
    QuestionRun r(which_drive, "END ENTER", fourteen_drives);
    EXPECT_EQ(r.compile(), -1) << r.report();
    auto screens = r.screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(region(screens[0], 5, 34, 5, 44), "  Drive C: \n");
    EXPECT_EQ(region(screens[0], 15, 34, 15, 44), "  Drive M: \n");
    EXPECT_EQ(region(screens[0], 16, 33, 16, 33), "▀\n");
    EXPECT_EQ(region(screens[1], 15, 34, 15, 44), "  Drive P: \n");
    EXPECT_EQ(r.var("@OUTDRIVE")->byte_value, 'P');
}

TEST(OutDrive, DriveWithoutFreeSpaceIsRefusedAndTheMenuComesBack) {
    QuestionRun r(which_drive, "DOWN ENTER x ENTER", full_d);
    EXPECT_EQ(r.compile(), -1) << r.report();
    auto screens = r.screens();
    // The four waits are the menu on C:, the menu on D:, the refusal and the menu once more.
    ASSERT_EQ(screens.size(), 4u);
    EXPECT_TRUE(contains(screens[2], "You do not appear to have the minimum access rights to"));
    EXPECT_TRUE(contains(screens[2], "drive D: which are required for installation."));
    EXPECT_TRUE(contains(screens[2], "Press the [Esc] key to abort, any other key to continue..."));
    EXPECT_TRUE(contains(screens[3], "  Drive C: "));
    // A plain Enter in the second menu gives C:, so the refused D: was not kept as the starting
    // drive.
    EXPECT_EQ(r.var("@OUTDRIVE")->byte_value, 'C');

    // Esc at the refusal ends the run instead of bringing the menu back.
    QuestionRun esc(which_drive, "DOWN ENTER ESC x", full_d);
    EXPECT_EQ(esc.compile(), 0);
}

// With a disk inserted, A: goes through the same space check as a hard disk. The empty A: of
// four_drives is accepted without it.
TEST(OutDrive, FloppyDriveWithADiskIsCheckedForSpace) {
    QuestionRun r(which_drive, "UP ENTER x ENTER", full_diskette);
    EXPECT_EQ(r.compile(), -1) << r.report();
    auto screens = r.screens();
    ASSERT_EQ(screens.size(), 4u);
    EXPECT_TRUE(contains(screens[2], "drive A: which are required for installation."));
    EXPECT_EQ(r.var("@OUTDRIVE")->byte_value, 'C');
}

TEST(OutDrive, NamedDriveVariableIsTheTarget) {
    QuestionRun r("@DEFINEVARS\n@DRIVE @DRV = A\n@ENDVARS\n@GETOUTDRIVE @DRV\n@ENDOUTDRIVE\n", "DOWN ENTER",
                  four_drives);
    EXPECT_EQ(r.compile(), -1) << r.report();
    // B: is absent, so one step down from A: lands on C:.
    EXPECT_EQ(r.var("@DRV")->byte_value, 'C');  // started on A:, one down
    EXPECT_EQ(r.var("@OUTDRIVE")->byte_value, 'C');
    EXPECT_EQ(r.screens().size(), 2u);

    // A name that is no drive variable is dropped; a keyword after the blanks still counts.
    QuestionRun other("@GETOUTDRIVE @NAME @SUPPRESS A\n@ENDOUTDRIVE\n", "ENTER", four_drives);
    EXPECT_EQ(other.compile(), -1) << other.report();
    EXPECT_FALSE(contains(other.screens().at(0), "Demo"));
    EXPECT_FALSE(contains(other.screens().at(0), "Drive A:"));
}

// The statement and its string must be consumed quietly: the run completes and the text is nowhere
// on the menu screen.
TEST(OutDrive, PromptIsReadAndHasNoEffect) {
    QuestionRun r("@GETOUTDRIVE\n@PROMPT = \"Pick one\"\n@ENDOUTDRIVE\n", "ENTER", four_drives);
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_FALSE(contains(r.screens().at(0), "Pick one"));
}

TEST(OutDrive, LocalWindowPlacesTheMenu) {
    QuestionRun r("@GETOUTDRIVE\nDrive:\n@LOCALWINDOW(12, 60)\n@SUPPRESS E\n@ENDOUTDRIVE\n", "ENTER", four_drives);
    EXPECT_EQ(r.compile(), -1) << r.report();
    // Three items: rows 2, top 12 - 1 = 11, left 60 - 5 = 55.
    EXPECT_EQ(region(r.screens().at(0), 10, 54, 14, 66),
              "▄▄▄▄▄▄▄▄▄▄▄▄▄\n█  Drive A: █\n█  Drive C: █\n█  Drive D: █\n▀▀▀▀▀▀▀▀▀▀▀▀▀\n");
}

TEST(OutDrive, GotoLeavesTheBlockWithoutAMenu) {
    QuestionRun r("@GETOUTDRIVE\n@GOTO AFTER\n@ENDOUTDRIVE\nAFTER:\n", "", four_drives);
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_TRUE(r.screens().empty());
    // No menu was shown, so the drive from the project block is still in place.
    EXPECT_EQ(r.var("@OUTDRIVE")->byte_value, 'C');
}

// Each script must fail with its own report. The runs after the table end without a script error,
// by Esc or for lack of anything to choose.
TEST(OutDrive, Errors) {
    struct Case {
        const char* body;
        const char* keys;
        const char* report;
    } cases[] = {
        {"@GETOUTDRIVE\n@SUPPRESS 1\n@ENDOUTDRIVE\n", "ESC",
         "\"1 as a parameter to @SUPPRESS\" expected but not found"},
        {"@GETOUTDRIVE\nText", "ESC", "\"end of file\" was not expected"},
        {"@GETOUTDRIVE\n@ENDSUBDIR\n", "ESC", "\"@ENDSUBDIR\" was not expected"},
    };
    for (const auto& c : cases) {
        QuestionRun r(c.body, c.keys, four_drives);
        EXPECT_EQ(r.compile(), 0) << c.body;
        EXPECT_TRUE(contains(r.report(), c.report)) << r.report();
    }
    QuestionRun esc(which_drive, "ESC x", four_drives);
    EXPECT_EQ(esc.compile(), 0);
    EXPECT_TRUE(contains(esc.screens().at(1), "Execution terminated."));

    // Every drive suppressed: an empty menu ends the run as Esc would.
    QuestionRun none("@GETOUTDRIVE @SUPPRESS A @SUPPRESS C @SUPPRESS D @SUPPRESS E @ENDOUTDRIVE\n", "x", four_drives);
    EXPECT_EQ(none.compile(), 0);
    // The message is already the first screen, which shows that no empty menu was drawn and waited
    // on. The single key x answers the message.
    EXPECT_TRUE(contains(none.screens().at(0), "Execution terminated."));
}

TEST(DiskType, AskedForADriveOfUnknownType) {
    QuestionRun r(which_drive, "DOWN DOWN ENTER DOWN ENTER", four_drives);
    EXPECT_EQ(r.compile(), -1) << r.report();
    auto screens = r.screens();
    // Three waits belong to the drive menu, on C:, D: and E:, and two to the type question. Index
    // 3 is thus the question as it opens, before DOWN moves to the second answer.
    ASSERT_EQ(screens.size(), 5u);
    expect_golden("disk_type.txt", screens[3]);
    EXPECT_EQ(r.var("@OUTDRIVE")->byte_value, 'E');
    EXPECT_EQ(disk_type(r, 'E'), 1);
}

// Reaching E: takes three screens, and the question adds a fourth when it is asked. The screen
// count therefore shows whether @ASSUMEHARDDISK suppressed it, and the type shows which answer was
// assumed.
TEST(DiskType, AnswersAndAssumptions) {
    struct Case {
        const char* before;
        const char* keys;  // after choosing E:
        int screens;
        int type;
    } cases[] = {
        {"", "ENTER", 4, 0},                   // Hard Disk is the first item
        {"@ASSUMEHARDDISK = 1\n", "", 3, 0},   // no question
        {"@ASSUMEHARDDISK = -1\n", "", 3, 1},  // every unknown drive counts as removable
    };
    for (const auto& c : cases) {
        QuestionRun r(std::string(c.before) + which_drive, std::string("DOWN DOWN ENTER ") + c.keys, four_drives);
        EXPECT_EQ(r.compile(), -1) << r.report();
        EXPECT_EQ(int(r.screens().size()), c.screens) << c.before;
        EXPECT_EQ(disk_type(r, 'E'), c.type) << c.before;
    }
    // Drives whose type the machine reports are never asked about.
    QuestionRun known(which_drive, "UP ENTER", four_drives);
    EXPECT_EQ(known.compile(), -1) << known.report();
    EXPECT_EQ(known.screens().size(), 2u);
    // The floppy drive is recorded as removable without a question, so only the two menu screens
    // appear.
    EXPECT_EQ(disk_type(known, 'A'), 1);

    QuestionRun esc(which_drive, "DOWN DOWN ENTER ESC x", four_drives);
    EXPECT_EQ(esc.compile(), 0);
    EXPECT_TRUE(contains(esc.screens().back(), "Execution terminated."));
}

TEST(DiskType, AskedOncePerDrive) {
    // The first five keys choose E: and answer the type question. The last ENTER accepts E: in the
    // second menu, so the total is 3 + 2 + 1 = 6 screens.
    QuestionRun r(std::string(which_drive) + which_drive, "DOWN DOWN ENTER DOWN ENTER ENTER", four_drives);
    EXPECT_EQ(r.compile(), -1) << r.report();
    // E: and its type; the second menu starts on E:, and taking it asks nothing more.
    EXPECT_EQ(r.screens().size(), 6u);
    EXPECT_EQ(r.var("@OUTDRIVE")->byte_value, 'E');
    EXPECT_EQ(disk_type(r, 'E'), 1);
}

// A project that requires a hard disk settles the type in advance. E: is recorded as a hard disk
// after the three menu screens, with no fourth.
TEST(DiskType, RequiresHardDiskAsksNothing) {
    std::string project =
        "@DEFINEPROJECT\n@REQUIRES @HARDDISK\n@NAME = \"n\"\n@VERSION = \"v\"\n@OUTDRIVE = C\n@SUBDIR = \"X\"\n"
        "@ENDPROJECT\n";
    QuestionRun r(which_drive, "DOWN DOWN ENTER", four_drives, project);
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(r.screens().size(), 3u);
    EXPECT_EQ(disk_type(r, 'E'), 0);
}

}  // namespace
}  // namespace kaplore
