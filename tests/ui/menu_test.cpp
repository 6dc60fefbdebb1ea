// The list menu: scrolling, check-box marks, and the selection bits.
#include <gtest/gtest.h>

#include "ui/ui_fixture.hpp"

namespace kaplore::testing {
namespace {

// Gives the same texts on each call, so a test can compare its list with a fresh one to see
// whether the menu changed it.
std::vector<std::string> entries(int count) {
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i) items.push_back("Entry " + std::to_string(i));
    return items;
}

// The menu's rectangle in these tests: rows 5..14 (ten rows), columns 30..49.
constexpr int top = 5, left = 30, bottom = 14, right = 49;

TEST(ListMenu, PgDnAndEndScrollTwentyEntriesInTenRows) {
    UiRun r("PGDN END ENTER");
    auto items = entries(20);
    std::string before = r.screen();
    // The argument after the rectangle is the index of the last entry, not the count: 19 for
    // twenty entries. Next come the entry to start on and whether check boxes are shown.
    EXPECT_EQ(r.ui.menus().list_menu(items, top, left, bottom, right, 19, 0, false), 19);
    auto screens = r.screens();
    ASSERT_EQ(screens.size(), 3u);
    // The frame lies one cell outside the rectangle passed to the menu, so the region is widened
    // by one on each side.
    expect_golden("menu_first.txt", region(screens[0], top - 1, left - 1, bottom + 1, right + 1));
    expect_golden("menu_pgdn.txt", region(screens[1], top - 1, left - 1, bottom + 1, right + 1));
    expect_golden("menu_end.txt", region(screens[2], top - 1, left - 1, bottom + 1, right + 1));
    EXPECT_EQ(r.screen(), before);
    EXPECT_EQ(r.ui.windows().save_depth(), 0);
}

TEST(ListMenu, CurrentEntryIsHighlighted) {
    UiRun r("DOWN");
    auto items = entries(3);
    // The keys run out after DOWN, so the menu throws while it is still on the screen, with the
    // bar on entry 1.
    EXPECT_THROW(r.ui.menus().list_menu(items, top, left, bottom, right, 2, 0, false), dos::KeysExhausted);
    EXPECT_EQ(r.video().at(top, left), (dos::Cell{' ', 0x0F}));
    // An entry's text begins two cells in from the left, and the bar runs on to the right edge.
    EXPECT_EQ(r.video().at(top + 1, left + 2), (dos::Cell{'E', 0xF0}));
    EXPECT_EQ(r.video().at(top + 1, right), (dos::Cell{' ', 0xF0}));
    EXPECT_EQ(r.video().at(top + 5, left), (dos::Cell{' ', 0x0F})) << "rows past the last entry are blank";
    EXPECT_EQ(r.video().at(top - 1, left - 1).ch, 0xDC);
}

// One pass through the menu from entry initial; chosen is the index returned on ENTER, or -1 on
// ESC.
struct MoveCase {
    const char* keys;
    int initial;
    int chosen;
};

TEST(ListMenu, MovementKeysLettersAndDigitsActAlike) {
    // Letters, digits and control keys stand in for the arrows: p, 2 and CTRL-X move down, h, 8
    // and CTRL-E move up, o and 1 go to the end, g to the start. UP on the first entry and DOWN on
    // the last stay put, and x and F1 do nothing. PGUP from 19 lands on 10, nine entries up in a
    // box of ten rows.
    for (auto c : {MoveCase{"DOWN DOWN UP ENTER", 0, 1}, MoveCase{"p p h ENTER", 0, 1}, MoveCase{"2 2 8 ENTER", 0, 1},
                   MoveCase{"CTRL-X CTRL-X CTRL-E ENTER", 0, 1}, MoveCase{"END HOME ENTER", 5, 0},
                   MoveCase{"o g ENTER", 5, 0}, MoveCase{"1 ENTER", 0, 19}, MoveCase{"PGUP ENTER", 19, 10},
                   MoveCase{"UP ENTER", 0, 0}, MoveCase{"DOWN ENTER", 19, 19}, MoveCase{"ENTER", 15, 15},
                   MoveCase{"x F1 ENTER", 3, 3}, MoveCase{"DOWN ESC", 0, -1}}) {
        UiRun r(c.keys);
        auto items = entries(20);
        EXPECT_EQ(r.ui.menus().list_menu(items, top, left, bottom, right, 19, c.initial, false), c.chosen) << c.keys;
        EXPECT_EQ(items, entries(20)) << "texts are untouched without check boxes";
    }
}

TEST(ListMenu, InitialEntryBelowTheBoxIsScrolledIntoView) {
    UiRun r;
    auto items = entries(20);
    EXPECT_THROW(r.ui.menus().list_menu(items, top, left, bottom, right, 19, 15, false), dos::KeysExhausted);
    // The list scrolls just far enough to put entry 15 on the bottom row. Ten rows then start at
    // 15 - 9 = 6.
    EXPECT_NE(r.row(bottom).find("Entry 15"), std::string::npos);
    EXPECT_NE(r.row(top).find("Entry 6"), std::string::npos);
}

TEST(ListMenu, EmptyListReturnsAtOnce) {
    UiRun r;
    std::vector<std::string> items;
    // An empty list has -1 as its last index. The menu returns -1 before it draws, saves the
    // screen or waits for a key, so the run needs no keys.
    EXPECT_EQ(r.ui.menus().list_menu(items, top, left, bottom, right, -1, 0, false), -1);
    EXPECT_EQ(r.tm.front_end->screens_written(), 0);
    EXPECT_EQ(r.ui.windows().save_depth(), 0);
}

TEST(ListMenu, CheckBoxMarksComeFromTheSelectionBits) {
    UiRun r("SPACE ENTER");
    auto items = entries(4);
    r.ui.menus().sel_clear_all();
    r.ui.menus().sel_set(0, 1);
    r.ui.menus().sel_set(2, 1);
    // SPACE flips the entry under the bar and moves the bar down one, so ENTER returns 1 and not
    // 0.
    EXPECT_EQ(r.ui.menus().list_menu(items, top, left, top + 3, right, 3, 0, true), 1);
    auto screens = r.screens();
    ASSERT_EQ(screens.size(), 2u);
    expect_golden("checkbox_open.txt", region(screens[0], top - 1, left - 1, top + 4, right + 1));
    expect_golden("checkbox_space.txt", region(screens[1], top - 1, left - 1, top + 4, right + 1));
    EXPECT_FALSE(r.ui.menus().sel_test(0)) << "Space turned entry 0 to NO";
    EXPECT_FALSE(r.ui.menus().sel_test(1));
    EXPECT_TRUE(r.ui.menus().sel_test(2));
    // The YES and NO marks are written into the caller's strings while the menu is open, so they
    // have to be taken out before it returns.
    EXPECT_EQ(items, entries(4)) << "the marks are stripped again";
}

struct MarkCase {
    const char* keys;
    std::vector<bool> bits;
};

TEST(ListMenu, CheckBoxKeys) {
    // Each case starts from yes, no, yes. The keys +, - and * set, clear and flip the current
    // entry, and + moves on, so two of them reach entry 1. T and Y mark all, N and U clear all, S
    // and DEL flip all, giving no, yes, no. SPACE then ESC shows that cancelling does not undo a
    // change.
    for (const auto& c : {MarkCase{"+ + ENTER", {true, true, true}}, MarkCase{"- ENTER", {false, false, true}},
                          MarkCase{"* ENTER", {false, false, true}}, MarkCase{"t ENTER", {true, true, true}},
                          MarkCase{"Y ENTER", {true, true, true}}, MarkCase{"n ENTER", {false, false, false}},
                          MarkCase{"U ENTER", {false, false, false}}, MarkCase{"s ENTER", {false, true, false}},
                          MarkCase{"DEL ENTER", {false, true, false}}, MarkCase{"SPACE ESC", {false, false, true}}}) {
        UiRun r(c.keys);
        auto items = entries(3);
        r.ui.menus().sel_clear_all();
        r.ui.menus().sel_set(0, 1);
        r.ui.menus().sel_set(2, 1);
        r.ui.menus().list_menu(items, top, left, bottom, right, 2, 0, true);
        // sel_test promises only non-zero for a set bit, so it is turned into a bool before the
        // comparison.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(bool(r.ui.menus().sel_test(i)), c.bits[i]) << c.keys << " entry " << i;
        EXPECT_EQ(items, entries(3)) << c.keys;
    }
}

TEST(ListMenu, MarkAllYesSetsEveryBit) {
    UiRun r("T ENTER");
    auto items = entries(2);
    r.ui.menus().list_menu(items, top, left, bottom, right, 1, 0, true);
    // Marking all is not limited to the two entries listed: it sets the whole selection, up to its
    // last bit 3999.
    EXPECT_TRUE(r.ui.menus().sel_test(3999));
    EXPECT_TRUE(r.ui.menus().sel_test(100));
}

TEST(Selection, BitsPerEntry) {
    UiRun r;
    EXPECT_EQ(r.ui.menus().sel_test(9), 0);
    // sel_set returns the entry's new state, non-zero once set and 0 once cleared.
    EXPECT_NE(r.ui.menus().sel_set(9, 1), 0);
    EXPECT_NE(r.ui.menus().sel_test(9), 0);
    // Entries 8 and 10 are checked to show that setting 9 leaves its neighbours alone.
    EXPECT_EQ(r.ui.menus().sel_test(8), 0);
    EXPECT_EQ(r.ui.menus().sel_test(10), 0);
    EXPECT_EQ(r.ui.menus().sel_set(9, 0), 0);
    r.ui.menus().sel_set(3999, 1);
    EXPECT_NE(r.ui.menus().sel_test(3999), 0);
    r.ui.menus().sel_clear_all();
    EXPECT_EQ(r.ui.menus().sel_test(3999), 0);
    // Valid entries run from 0 to 3999. Outside them a test reads as clear, and setting -1 reports
    // 0 because nothing was set.
    EXPECT_EQ(r.ui.menus().sel_test(4000), 0) << "outside the set";
    EXPECT_EQ(r.ui.menus().sel_set(-1, 1), 0);
}

}  // namespace
}  // namespace kaplore::testing
