// The headless front end: keys typed at waits, typed-ahead keys for polls, transcripts,
// Ctrl-Break and medium swaps, and the end of a run whose keys ran out.
#include <gtest/gtest.h>

#include "host/headless.hpp"
#include "support/machine_fixture.hpp"

namespace {

using kaplore::dos::Cell;
using kaplore::dos::Key;
using kaplore::dos::KeysExhausted;
using kaplore::testing::TestMachine;

// Counts overlapping matches too, because each search resumes one character after the last hit:
// "aa" is found twice in "aaa".
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

TEST(Headless, TypesEachKeyAtAWaitAndWritesTheScreenFirst) {
    TestMachine t("ENTER y");
    auto& kb = t.machine->keyboard();
    // Both cells are poked before the first read because the front end copies the screen at the
    // moment of the wait. Poked later, they would be missing from screen 1.
    t.machine->video().poke(0, 0, Cell{0xC9, 0x1F});  // ╔
    t.machine->video().poke(0, 1, Cell{'A', 0x1F});
    EXPECT_EQ(kb.read_key(), (Key{0x0D, 0x1C}));
    EXPECT_EQ(kb.read_key(), (Key{'y', 0x15}));
    std::string transcript = t.screens.str();
    // rfind with position 0 can match only at the very start, so this is a prefix test: nothing
    // may precede the first heading.
    EXPECT_EQ(transcript.rfind("--- screen 1 ---\n\u2554A", 0), 0u) << transcript;
    // One screen for each of the two waits. The 27 newlines per screen below are the heading, 25
    // rows and the cursor line.
    EXPECT_EQ(count_of(transcript, "--- screen "), 2);
    // Each screen is 25 lines of 80 characters, then where the cursor is and what is selected.
    EXPECT_EQ(count_of(transcript, "\n"), 2 * 27);
    EXPECT_EQ(count_of(transcript, "\ncursor: row 0 column 0; selected: none\n"), 2) << transcript;
}

TEST(Headless, TheCursorLineNamesTheHighlightedMenuRow) {
    TestMachine t("");
    kaplore::dos::Video& video = t.machine->video();
    // 0xDB is the full block in code page 437, drawn here as a menu frame. The expected name has
    // lost both blocks and the spaces inside them.
    video.poke_text(7, 10, "\xDB  Drive C:  \xDB", 0x1F);
    video.set_cursor(3, 4);
    // Bit 5 of the start scan line (0x20 in the high byte) turns the PC text cursor off, which
    // gives "(not shown)".
    video.set_cursor_shape(0x2000);
    video.set_highlighted_row(7);
    EXPECT_EQ(kaplore::host::cursor_line(video), "cursor: row 3 column 4 (not shown); selected: row 7 \"Drive C:\"\n");
    // The menu text is still on row 7, so "none" has to come from the row setting and not from
    // what the cells hold.
    video.set_highlighted_row(-1);
    EXPECT_EQ(kaplore::host::cursor_line(video), "cursor: row 3 column 4 (not shown); selected: none\n");
}

TEST(Headless, RunningOutOfKeysEndsTheWaitAfterWritingTheScreen) {
    TestMachine t("ESC");
    auto& kb = t.machine->keyboard();
    kb.read_key();
    // The script is used up, but the screen is still written before the throw. That makes two
    // screens for one key, and the last one shows where the run stopped.
    EXPECT_THROW(kb.read_key(), KeysExhausted);
    EXPECT_EQ(count_of(t.screens.str(), "--- screen "), 2);
    EXPECT_EQ(t.front_end->keys_left(), 0u);
}

TEST(Headless, PollsSeeOnlyKeysTypedAhead) {
    // A leading + marks a key as typed ahead, so polls can see it. ESC and ENTER have none and
    // appear only at a wait.
    TestMachine t("ESC +y +ESC ENTER");
    auto& kb = t.machine->keyboard();
    EXPECT_FALSE(kb.key_available());  // ESC is typed only when the program waits
    EXPECT_EQ(kb.read_key(), (Key{0x1B, 0x01}));
    ASSERT_TRUE(kb.key_available());
    EXPECT_EQ(kb.read_key(), (Key{'y', 0x15}));
    kb.flush();  // throws the typed-ahead ESC away, as the BIOS queue flush does
    EXPECT_FALSE(kb.key_available());
    // The flush took only the typed-ahead ESC. ENTER was not in the queue yet, so it survives and
    // answers this wait.
    EXPECT_EQ(kb.read_key(), (Key{0x0D, 0x1C}));
    EXPECT_EQ(t.screens.str().find("--- screen 3"), std::string::npos);  // polls write no screens
}

TEST(Headless, AProgramPollingForEverIsTakenToWait) {
    TestMachine t("ENTER");
    auto& kb = t.machine->keyboard();
    bool seen = false;
    // ENTER has no +, so a few polls would not show it. The limit only keeps the test finite if
    // the key never turns up.
    for (long i = 0; i < 4'000'000 && !seen; ++i) seen = kb.key_available();
    ASSERT_TRUE(seen);
    // Polling reports the key without taking it, so the read still gets it.
    EXPECT_EQ(kb.read_key(), (Key{0x0D, 0x1C}));
    long polls = 0;
    EXPECT_THROW(
        while (true) {
            kb.key_available();
            // Counts only polls that returned, so the check below shows that more than 1000 are
            // answered before the run is ended.
            ++polls;
        },
        KeysExhausted);
    EXPECT_GT(polls, 1000);
}

TEST(Headless, CtrlBreakRunsTheBreakHandlerWhichReadsTheNextKeys) {
    TestMachine t("CTRL-BREAK n ENTER");
    auto& kb = t.machine->keyboard();
    std::vector<Key> handler_read;
    // The handler runs inside the outer read_key and calls read_key itself, so the keyboard has to
    // allow nested reads. The inner one takes n, which leaves ENTER for the outer one.
    kb.set_break_handler([&] {
        t.machine->video().poke(5, 5, Cell{'?', 0x4F});
        handler_read.push_back(kb.read_key());
        t.machine->video().poke(5, 5, Cell{' ', 0x07});  // the question's window goes away
    });
    EXPECT_EQ(kb.read_key(), (Key{0x0D, 0x1C}));
    EXPECT_EQ(handler_read, (std::vector<Key>{{'n', 0x31}}));
    // The wait, the handler's question, and the wait again on the restored screen.
    EXPECT_EQ(count_of(t.screens.str(), "--- screen "), 3);
}

// Sets up a machine before it is built. Drive index 0 is A:, and `inserted` is an index into
// `media` counted from 0, with -1 for an empty drive.
void two_floppies(kaplore::dos::MachineConfig& config, const kaplore::testing::TempDir& dir) {
    config.drives[0].kind = kaplore::dos::DriveKind::floppy;  // A: one disk
    config.drives[0].media = {dir.subdir("only").string()};
    config.drives[0].inserted = 0;
    config.drives[1].kind = kaplore::dos::DriveKind::floppy;  // B: three disks
    config.drives[1].media = {dir.subdir("d1").string(), dir.subdir("d2").string(), dir.subdir("d3").string()};
    config.drives[1].inserted = 0;
}

TEST(Headless, CtrlF4PutsTheNextMediumIntoTheFirstDriveWithSeveral) {
    TestMachine t("CTRL-F4 a CTRL-F4 b CTRL-F4 c", two_floppies);
    auto& kb = t.machine->keyboard();
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        kb.read_key();  // the program never sees CTRL-F4 itself
        seen.push_back(t.machine->inserted_medium(1));
    }
    // A: has a single disk and is passed over. B: goes from index 0 to 1, then 2, then wraps round
    // to 0.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(t.machine->inserted_medium(0), 0);
}

TEST(Headless, DiskStepsPutAGivenMediumIntoAGivenDrive) {
    // The script counts media from 1 and uses 0 for an empty drive, so DISK-B:3 gives index 2 and
    // DISK-B:0 gives -1.
    TestMachine t("DISK-B:3 a DISK-B:0 b DISK-A:0 c", two_floppies);
    auto& kb = t.machine->keyboard();
    kb.read_key();
    EXPECT_EQ(t.machine->inserted_medium(1), 2);
    kb.read_key();
    EXPECT_EQ(t.machine->inserted_medium(1), -1);
    kb.read_key();
    EXPECT_EQ(t.machine->inserted_medium(0), -1);
    // B: has three disks, so 4 is out of range. Building the machine does not fail; the error
    // comes when a read reaches the step.
    TestMachine bad("DISK-B:4 a", two_floppies);
    EXPECT_THROW(bad.machine->keyboard().read_key(), kaplore::host::KeyScriptError);
}

TEST(Headless, ASingleMediumAlternatesWithTheEmptyDrive) {
    auto one_floppy = [](kaplore::dos::MachineConfig& config, const kaplore::testing::TempDir& dir) {
        config.drives[0].kind = kaplore::dos::DriveKind::floppy;
        config.drives[0].media = {dir.subdir("only").string()};
        config.drives[0].inserted = 0;
    };
    TestMachine t("+CTRL-F4", one_floppy);
    EXPECT_FALSE(t.machine->keyboard().key_available());  // a typed-ahead swap runs at the poll; no key results
    EXPECT_EQ(t.machine->inserted_medium(0), -1);
    // The only medium was taken out above, so the next swap puts it back instead of leaving the
    // drive empty.
    EXPECT_EQ(kaplore::host::swap_next_medium(*t.machine), 0);
    EXPECT_EQ(t.machine->inserted_medium(0), 0);
}

TEST(Headless, BellsAreNotedInTheHeadingOfTheNextScreen) {
    TestMachine t("a b");
    auto& kb = t.machine->keyboard();
    // Character 7 is BEL. Both bells ring before the first wait and are counted in its heading;
    // the count then starts afresh, so screen 2 mentions none.
    t.machine->video().teletype(7);
    t.machine->video().teletype(7);
    kb.read_key();
    kb.read_key();
    std::string transcript = t.screens.str();
    EXPECT_NE(transcript.find("--- screen 1 --- bells: 2\n"), std::string::npos);
    EXPECT_NE(transcript.find("--- screen 2 ---\n"), std::string::npos);
}

TEST(Headless, WriteScreenAddsItsNote) {
    TestMachine t;
    t.front_end->write_screen("exit 3");
    EXPECT_EQ(t.screens.str().rfind("--- screen 1 --- exit 3\n", 0), 0u);
}

TEST(Headless, DetachesFromTheKeyboardWhenDestroyed) {
    TestMachine t("x");
    // The machine outlives its front end here. The script still holds x, so the throw shows that
    // the keyboard no longer asks the destroyed object for keys.
    t.front_end.reset();
    EXPECT_THROW(t.machine->keyboard().read_key(), KeysExhausted);
}

TEST(ScreenText, MapsEveryCellThroughCodePage437) {
    TestMachine t;
    auto& video = t.machine->video();
    video.poke(24, 0, Cell{0x01, 0x07});   // ☺
    video.poke(24, 1, Cell{0xB3, 0x07});   // │
    video.poke(24, 79, Cell{0xDB, 0x07});  // █
    auto lines = kaplore::host::screen_lines(video);
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], std::string(80, ' '));
    // Row 24 is 2 + 77 + 1 = 80 characters but more bytes, since the text is UTF-8. Blank cells
    // are kept as spaces, as row 0 shows.
    EXPECT_EQ(lines[24], "\u263A\u2502" + std::string(77, ' ') + "\u2588");
}

}  // namespace
