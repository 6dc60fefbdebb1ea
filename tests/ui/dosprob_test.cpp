// DOS error texts from critical errors the machine raises, and from extended error codes.
#include <gtest/gtest.h>

#include "ui/ui_fixture.hpp"

namespace kaplore::testing {
namespace {

// Set-up hook handed to UiRun and TestMachine. inserted picks an entry of media, with -1 for no
// diskette, so B: holds its only one, entry 0.
void floppies(dos::MachineConfig& c, const TempDir& dir) {
    c.drives[0].kind = dos::DriveKind::floppy;  // A: empty
    c.drives[0].media = {dir.subdir("a1").string()};
    c.drives[0].inserted = -1;
    c.drives[1].kind = dos::DriveKind::floppy;  // B: a write-protected diskette
    c.drives[1].media = {dir.subdir("b1").string()};
    c.drives[1].inserted = 0;
    c.drives[1].write_protected = true;
}

TEST(Dosprob, DriveNotReadyOnAnEmptyFloppyDrive) {
    UiRun r("", nullptr, floppies);
    int handle = -1;
    // The window layer's handler answers the critical error by failing the call, and keeps the
    // record that dosprob reads next. Without a handler the same open gives err_drive_not_ready,
    // as the last test here shows.
    EXPECT_EQ(r.tm.machine->open("A:\\README.TXT", dos::open_mode::read, handle), dos::err_fail_on_int24);
    uint16_t flags = 0;
    const char* text = r.ui.dosprob(&flags);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Disk Error on Drive A: Drive not ready");
    EXPECT_EQ(flags, 0x25);
    EXPECT_TRUE(flags & ui::action::retry);

    // Reading a record also clears it, so a second call returns null and writes 0 over the 0x25
    // left in flags.
    EXPECT_EQ(r.ui.dosprob(&flags), nullptr) << "the record was consumed";
    EXPECT_EQ(flags, 0);
}

TEST(Dosprob, WriteProtectedDiskette) {
    UiRun r("", nullptr, floppies);
    int handle = -1;
    EXPECT_NE(r.tm.machine->create("B:\\NEW.TXT", 0, handle), 0);
    uint16_t flags = 0;
    const char* text = r.ui.dosprob(&flags);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Disk Error on Drive B: Attempt to write on protected diskette");
    EXPECT_EQ(flags, 0x25);
}

TEST(Dosprob, NothingRecordedAndANullFlagsAddress) {
    UiRun r;
    // Starts non-zero so that the 0 below proves dosprob writes the flags even when it has nothing
    // to report.
    uint16_t flags = 7;
    EXPECT_EQ(r.ui.dosprob(&flags), nullptr);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(r.ui.dosprob(nullptr), nullptr);
    r.ui.errors().critical_error_handler(2, 0x0000);
    EXPECT_STREQ(r.ui.dosprob(nullptr), "Disk Error on Drive A: Drive not ready");
}

TEST(Dosprob, CriticalErrorNumbers) {
    struct Case {
        uint8_t number;
        // With bit 15 clear, the low byte gives the drive, counted from A: as 0. So 0x0003 is D:,
        // and 0x3901 is B: because its high byte 0x39 is ignored. With bit 15 set, as in 0x8000,
        // the text names a device instead of a drive.
        uint16_t device_word;
        const char* text;
        uint16_t flags;
    };
    for (auto c : {Case{4, 0x0003, "Disk Error on Drive D: Disk data error", 0x24},
                   Case{9, 0x8000, "Device Error: Printer out of paper", 0x29},
                   Case{12, 0x3901, "Disk Error on Drive B: General failure", 0x25},
                   Case{1, 0x0000, "Disk Error on Drive A: Unknown unit", 0x10}}) {
        UiRun r;
        r.ui.errors().critical_error_handler(c.number, c.device_word);
        // All four cases store the same code, so the text has to come from the critical error
        // number.
        EXPECT_EQ(r.ui.errors().error_record().code, 83);
        uint16_t flags = 0;
        EXPECT_STREQ(r.ui.dosprob(&flags), c.text);
        EXPECT_EQ(flags, c.flags) << c.text;
        EXPECT_EQ(r.ui.errors().error_record().status, 0);
    }
}

TEST(Dosprob, ExtendedErrorCodes) {
    struct Case {
        uint16_t code;
        const char* text;
        uint16_t flags;
    };
    // Codes 39 and 0 have no text of their own but still get a numbered message and flags. 88 is
    // the last code with an entry.
    for (auto c : {Case{2, "File not found", 0x44}, Case{5, "Access denied", 0x21}, Case{21, "Drive not ready", 0x25},
                   Case{39, "Unknown DOS error 39", 0x110}, Case{0, "Unknown DOS error 0", 0x150},
                   Case{72, "Network print or disk redirection paused", 0x03}, Case{80, "File already exists", 0x44},
                   Case{88, "Network device fault", 0x21}}) {
        UiRun r;
        r.ui.errors().record_dos_error(c.code);
        uint16_t flags = 0;
        EXPECT_STREQ(r.ui.dosprob(&flags), c.text);
        EXPECT_EQ(flags, c.flags) << c.text;
    }
    UiRun r;
    r.ui.errors().record_dos_error(89);
    uint16_t flags = 1;
    EXPECT_EQ(r.ui.dosprob(&flags), nullptr) << "codes above 88 have no entry";
    EXPECT_EQ(flags, 0);
}

TEST(Dosprob, HandlerIsRemovedWithTheWindowLayer) {
    TestMachine tm("", floppies);
    {
        // The run must end before the open below, while the machine lives on, so the braces set
        // the order of destruction.
        std::ostringstream out, err;
        run::Run run(*tm.machine, out, err);
    }
    int handle = -1;
    EXPECT_EQ(tm.machine->open("A:\\X", dos::open_mode::read, handle), dos::err_drive_not_ready)
        << "without a handler the call fails with the plain error, and nothing dangles";
}

}  // namespace
}  // namespace kaplore::testing
