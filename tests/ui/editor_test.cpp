// The line editor's keys, character classes and scrolling field; the input window.
#include <gtest/gtest.h>

#include "ui/ui_fixture.hpp"

namespace kaplore::testing {
namespace {

// One edit from start to finish. result is 13 for Enter, 27 for Esc, or the scan code of the arrow
// key that left the field; bells counts the refused keys.
struct EditCase {
    const char* name;
    std::string initial;
    int max_length;
    int cls;
    std::string keys;
    int result;
    std::string text;
    uint32_t bells;
};

// Cases that switch to overwriting press INS a second time before ENTER, because the loop expects
// insert mode to be on after every case.
TEST(EditLine, KeyTable) {
    const std::vector<EditCase> cases = {
        {"typing inserts", "", 20, 0, "\"abc\" ENTER", 13, "abc", 0},
        {"insert in the middle", "ac", 20, 0, "LEFT b ENTER", 13, "abc", 0},
        {"overwrite replaces", "abc", 20, 0, "INS HOME X INS ENTER", 13, "Xbc", 0},
        {"overwrite at the end appends", "ab", 20, 0, "INS c INS ENTER", 13, "abc", 0},
        {"ctrl+right from the start lands on T", "ONE TWO", 20, 0, "HOME CTRL-RIGHT X ENTER", 13, "ONE XTWO", 0},
        {"ctrl+left from the end lands on T", "ONE TWO", 20, 0, "CTRL-LEFT X ENTER", 13, "ONE XTWO", 0},
        {"ctrl+left twice lands on O", "ONE TWO", 20, 0, "CTRL-LEFT CTRL-LEFT X ENTER", 13, "XONE TWO", 0},
        {"ctrl+left at 0 and ctrl+right at the end beep", "ab", 20, 0, "CTRL-RIGHT HOME CTRL-LEFT ENTER", 13, "ab", 2},
        {"esc empties, a second esc returns", "abc", 20, 0, "ESC ESC", 27, "", 0},
        {"esc empties and editing goes on", "abc", 20, 0, "ESC x ENTER", 13, "x", 0},
        {"esc on an empty field returns at once", "", 20, 0, "ESC", 27, "", 0},
        {"maximum length beeps, backspace still works", "12345678", 8, 0, "9 BKSP ENTER", 13, "1234567", 1},
        {"backspace at 0 beeps", "ab", 20, 0, "HOME BKSP ENTER", 13, "ab", 1},
        {"backspace in the middle closes the gap", "abc", 20, 0, "LEFT BKSP ENTER", 13, "ac", 0},
        {"left at 0 and right at the end beep", "", 20, 0, "LEFT RIGHT ENTER", 13, "", 2},
        {"del removes under the cursor", "abc", 20, 0, "HOME DEL ENTER", 13, "bc", 0},
        {"del at the end beeps", "abc", 20, 0, "DEL ENTER", 13, "abc", 1},
        {"home and end", "bc", 20, 0, "HOME a END d CTRL-HOME CTRL-END e ENTER", 13, "abcde", 0},
        {"up returns its scan code", "ab", 20, 0, "x UP", 0x48, "abx", 0},
        {"down returns its scan code", "ab", 20, 0, "DOWN", 0x50, "ab", 0},
        {"class 1 refuses letters", "", 20, 1, "\"a1b2\" ENTER", 13, "12", 2},
        {"class 2 accepts the colon", "", 20, 2, "\"C:X\" ENTER", 13, "C:X", 0},
        {"class 6 refuses the colon", "", 20, 6, "\"C:X\" ENTER", 13, "CX", 1},
        {"class 0 accepts 0x80 and above", "", 20, 0, "\"é\" ENTER", 13, "\x82", 0},
        {"class 3 refuses punctuation", "", 20, 3, "\"a-1\" ENTER", 13, "a1", 1},
        {"class 5 takes hex digits only", "", 20, 5, "\"fAg9\" ENTER", 13, "fA9", 1},
        {"an initial text longer than the maximum is cut on Enter", "abcdef", 4, 0, "ENTER", 13, "abcd", 0},
    };
    for (const auto& c : cases) {
        // A new run for each case keeps the insert mode and the bell count of one case out of the
        // next.
        UiRun r(c.keys);
        std::string text = c.initial;
        // The field is at row 10, column 5, padded with dots, in attribute 0x2F and 30 cells wide.
        // The maximum length is separate from the width, so a text may be longer than the part
        // that shows.
        int result = r.ui.editor().edit_line(10, 5, c.max_length, '.', text, c.cls, 0x2F, 30);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(r.bells(), c.bells) << c.name;
        EXPECT_TRUE(r.ui.editor().insert_mode()) << c.name;
        // Catches an edit that returns too early. If the first ESC on "abc" already returned, the
        // second would still be waiting here.
        EXPECT_EQ(r.tm.front_end->keys_left(), 0u) << c.name;
    }
}

TEST(EditLine, InsertModeIsKeptFromOneEditToTheNext) {
    // The first edit takes INS and ENTER, which leaves overwriting on. The second takes the rest:
    // x at the start replaces the a, giving "xbc", where inserting would give "xabc".
    UiRun r("INS ENTER HOME x ENTER");
    std::string text = "abc";
    r.ui.editor().edit_line(10, 5, 20, ' ', text, 0, 0x2F, 30);
    EXPECT_FALSE(r.ui.editor().insert_mode());
    // Setting the cursor shape from outside between the edits must not bring insert mode back.
    r.ui.screen().set_cursor_shape(0x0607);
    text = "abc";
    r.ui.editor().edit_line(10, 5, 20, ' ', text, 0, 0x2F, 30);
    EXPECT_EQ(text, "xbc") << "still overwriting";
}

TEST(EditLine, LongTextStartsAtIndexZeroWithTheRightMarker) {
    UiRun r;
    std::string text(50, 'a');
    text[0] = 'S';
    text[49] = 'E';
    // With no keys to read, the editor draws the field and throws at its first wait. The screen
    // stays as drawn, so the tests that end this way can inspect an edit in progress.
    EXPECT_THROW(r.ui.editor().edit_line(10, 5, 60, '.', text, 0, 0x2F, 37), dos::KeysExhausted);
    EXPECT_EQ(r.video().at(10, 6), (dos::Cell{'S', 0x2F}));
    // The field has a marker cell on each side of its 37 text cells: column 5, then 6 to 42 for
    // the text, then 43. Thirteen of the 50 characters are hidden on the right, so that marker
    // shows.
    EXPECT_EQ(r.video().at(10, 43), (dos::Cell{0x10, 0x2A})) << "right marker in the bright marker colour";
    // Nothing is hidden on the left while the text starts at index 0, so the left marker cell is
    // blank.
    EXPECT_EQ(r.video().at(10, 5), (dos::Cell{' ', 0x2F}));
    EXPECT_EQ(r.ui.screen().get_cursor().col, 6);
    EXPECT_EQ(r.video().cursor_shape(), 0x0007) << "block cursor in insert mode";
}

TEST(EditLine, TypingPastTheRightEdgeScrollsAndShowsTheLeftMarker) {
    UiRun r("END x");
    std::string text(50, 'a');
    EXPECT_THROW(r.ui.editor().edit_line(10, 5, 60, '.', text, 0, 0x0F, 37), dos::KeysExhausted);
    // The text is now 51 characters and its last 37 show, indexes 14 to 50, with the x in column
    // 42. The hidden start turns on the left marker, and the right one goes out.
    EXPECT_EQ(r.video().at(10, 5), (dos::Cell{0x11, 0x08}));
    EXPECT_EQ(r.video().at(10, 43), (dos::Cell{' ', 0x0F}));
    EXPECT_EQ(r.video().at(10, 42), (dos::Cell{'x', 0x0F}));
    EXPECT_EQ(r.ui.screen().get_cursor().col, 43) << "one cell right of the last visible character";
}

TEST(EditLine, ShortTextFillsTheRestOfTheField) {
    UiRun r("BKSP");
    std::string text = "abc";
    EXPECT_THROW(r.ui.editor().edit_line(10, 5, 20, '_', text, 0, 0x78, 6), dos::KeysExhausted);
    // The region covers both marker cells, blank here, and the six text cells between them: "ab"
    // and four fill characters.
    EXPECT_EQ(region(r.screen(), 10, 5, 10, 12), " ab____ \n");
    EXPECT_EQ(r.video().at(10, 6).attr, 0x78);
}

TEST(InputWindow, LongInitialTextWithMarkers) {
    UiRun r("END ENTER");
    // The window's top is one row below the anchor row, so 10 gives 11.
    r.ui.windows().set_window_anchor(ui::input_window, 10, 40);
    std::string text =
        "C:\\PROGRAMS\\COMMUNICATIONS\\TERMINAL\\SCRIPTS\\LOGIN\\SITES\\NORTH\\BACKUP\\OLD\\ARCHIVE\\1994";
    std::string before = r.screen();
    EXPECT_EQ(r.ui.editor().input_window_prompt("Enter the name of the directory to install into:", text, 100, 2), 13);
    const ui::WindowRecord& w = r.ui.windows().window(ui::input_window);
    EXPECT_EQ(w.top, 11);
    EXPECT_EQ(w.left, 3);
    EXPECT_EQ(w.right, 75);
    auto screens = r.screens();
    // One screen is captured at each wait for a key: the first before END with the text's start in
    // view, the second before ENTER with its end in view.
    ASSERT_EQ(screens.size(), 2u);
    expect_golden("input_start.txt", region(screens[0], 10, 2, 13, 79));
    expect_golden("input_end.txt", region(screens[1], 10, 2, 13, 79));
    // The prompt puts back what its window covered and leaves no entry on the save stack.
    EXPECT_EQ(r.screen(), before);
    EXPECT_EQ(r.ui.windows().save_depth(), 0);
}

TEST(InputWindow, ShortPromptAndTextGiveAFortyColumnWindow) {
    UiRun r("ESC");
    r.ui.windows().set_window_anchor(ui::input_window, 30, 0);
    std::string text;
    // The text is empty, so a single ESC returns 27 at once.
    EXPECT_EQ(r.ui.editor().input_window_prompt(" Name ", text, 20, 0), 27);
    const ui::WindowRecord& w = r.ui.windows().window(ui::input_window);
    EXPECT_EQ(w.top, 22) << "anchor row clamped to 21, plus one";
    EXPECT_EQ(w.left, 3);
    // The window spans 40 columns from left to right, although the prompt and the empty text need
    // far less.
    EXPECT_EQ(w.right, 43);
}

}  // namespace
}  // namespace kaplore::testing
