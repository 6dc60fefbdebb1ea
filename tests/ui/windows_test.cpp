// Window geometry, wputs line cutting, and the prompts with their golden screens.
#include <gtest/gtest.h>

#include "ui/ui_fixture.hpp"

namespace kaplore::testing {
namespace {

// Frame and shadow of a window, from its record (still valid after it was taken down).
std::string window_area(UiRun& r, const std::string& screen, int handle) {
    // The record holds the inside of the window only. The frame lies one cell further out on each
    // side, and the shadow takes one more row below and two more columns on the right, hence
    // bottom + 2 and right + 3. Taking a window down empties its lines but leaves these four edges
    // readable.
    const ui::WindowRecord& w = r.ui.windows().window(handle);
    return region(screen, w.top - 1, w.left - 1, w.bottom + 2, w.right + 3);
}

std::vector<std::string> stored_lines(UiRun& r, int handle) {
    std::vector<std::string> lines;
    const ui::WindowRecord& w = r.ui.windows().window(handle);
    for (int i = 0; i < w.line_count(); ++i) lines.emplace_back(w.line(i));
    return lines;
}

// Ten characters plus one blank on each side make 12 columns, 34 to 45, so the text starts at
// column 35 and the frame stands at columns 33 and 46. The title carries its own blanks, which is
// why its V is at column 36 and the cell at 34 still shows the frame line.
TEST(Window, TenCharacterLineCentredAtRow13Column39) {
    UiRun r;
    std::string before = r.screen();
    r.ui.wputs(ui::verify_window, "0123456789");
    r.ui.windows().put_window(ui::verify_window);
    const ui::WindowRecord& w = r.ui.windows().window(ui::verify_window);
    EXPECT_EQ(w.top, 13);
    EXPECT_EQ(w.bottom, 13);
    EXPECT_EQ(w.left, 34);
    EXPECT_EQ(w.right, 45);
    EXPECT_EQ(r.video().at(13, 35), (dos::Cell{'0', 0x2F}));
    EXPECT_EQ(r.video().at(13, 34), (dos::Cell{' ', 0x2F}));
    EXPECT_EQ(r.video().at(12, 33), (dos::Cell{0xC9, 0x2F}));
    EXPECT_EQ(r.video().at(12, 34).ch, 0xCD);
    EXPECT_EQ(r.video().at(12, 36), (dos::Cell{'V', 0x2F})) << "the title centred in the top edge";
    EXPECT_EQ(r.video().at(13, 47).attr, 0x07) << "shadow right of the frame";
    EXPECT_EQ(r.video().at(15, 36).attr, 0x0F) << "shadow below the frame";
    EXPECT_TRUE(w.shown());
    r.ui.windows().take_down(ui::verify_window);
    EXPECT_EQ(r.screen(), before);
    EXPECT_EQ(r.ui.windows().save_depth(), 0);
    // Taking the window down also drops its stored lines, so the next wputs to this handle starts
    // with an empty window.
    EXPECT_EQ(r.ui.windows().window(ui::verify_window).line_count(), 0);
}

TEST(Window, ColoursFrameAndShadow) {
    UiRun r;
    r.ui.screen().draw_main_frame();
    r.ui.wputs(ui::error_window, "Not enough space on drive C:");
    r.ui.windows().put_window(ui::error_window);
    const ui::WindowRecord& w = r.ui.windows().window(ui::error_window);
    // One cell more on each side than window_area takes, so the golden files also hold the main
    // frame's background around the window and show that nothing is drawn outside the shadow.
    int top = w.top - 2, left = w.left - 2, bottom = w.bottom + 3, right = w.right + 4;
    expect_golden("error_window_text.txt", region(r.screen(), top, left, bottom, right));
    expect_golden("error_window_attrs.txt", attribute_map(r.video(), top, left, bottom, right));
}

TEST(Window, TitleWiderThanTheLinesSetsTheWidth) {
    UiRun r;
    r.ui.wputs(ui::verify_window, "ab");
    r.ui.windows().put_window(ui::verify_window);
    const ui::WindowRecord& w = r.ui.windows().window(ui::verify_window);
    // The title is 8 characters with its blanks, so right - left is 9, which is 10 columns with
    // the padding. The two characters of "ab" alone would need only 4 columns.
    EXPECT_EQ(w.right - w.left, int(std::string(" VERIFY ").size()) + 1);
    EXPECT_EQ(r.video().at(w.top - 1, w.left), (dos::Cell{' ', 0x2F}));
    EXPECT_EQ(r.video().at(w.top - 1, w.left + 1), (dos::Cell{'V', 0x2F}));
}

// Forty characters and two blanks need 42 columns. With the right side held at column 77 the left
// one falls on 36, the text runs from 37 to 76 and the frame stands at 78, still inside the 80
// columns.
TEST(Window, AnchoredNearTheRightEdgeMovesLeftInsteadOfCuttingItsText) {
    UiRun r;
    r.ui.windows().set_window_anchor(ui::anykey_window, 15, 79);
    r.ui.wputs(ui::anykey_window, "%s", std::string(40, 'L').c_str());
    r.ui.windows().put_window(ui::anykey_window);
    const ui::WindowRecord& w = r.ui.windows().window(ui::anykey_window);
    EXPECT_EQ(w.right, 77);
    EXPECT_EQ(w.left, 36);
    EXPECT_EQ(w.line(0), std::string(40, 'L'));
    EXPECT_EQ(r.video().at(15, 76).ch, 'L');
    EXPECT_EQ(r.video().at(15, 78).ch, 0xBA);
    r.ui.windows().take_down(ui::anykey_window);
}

TEST(Window, ElevenNestedSavesFailAndAreFatalExceptForTheErrorWindow) {
    UiRun r("ENTER");
    // Each put_window takes a save of its own, even for a handle that is already shown, so six
    // rounds with one window fill six places. The verify window makes seven and the three scr_push
    // calls below bring the stack to its limit of ten.
    for (int i = 0; i < 6; ++i) {
        r.ui.wputs(ui::anykey_window, "nested %d", i);
        r.ui.windows().put_window(ui::anykey_window);
    }
    r.ui.wputs(ui::verify_window, "seventh");
    r.ui.windows().put_window(ui::verify_window);
    EXPECT_EQ(r.ui.windows().save_depth(), 7);
    for (int i = 0; i < 3; ++i) r.ui.windows().scr_push(0, 0, 1, 1);
    r.ui.wputs(ui::error_window, "still shown");
    r.ui.windows().put_window(ui::error_window);
    EXPECT_NE(r.row(r.ui.windows().window(ui::error_window).top).find("still shown"), std::string::npos);
    r.ui.windows().take_down(ui::error_window);
    EXPECT_EQ(r.ui.windows().save_depth(), 10) << "the error window saved nothing, so it pops nothing";
    // With ten saves held, any window but the error window ends the run here. expect_run_end gives
    // -1000 when nothing is thrown, so 0 proves that the run ended and did so with exit code 0.
    EXPECT_EQ(expect_run_end([&] { r.ui.windows().put_window(ui::prompt_window); }), 0);
    EXPECT_NE(r.err.str().find("\nNot enough array storage for screen save\nPress any key to continue ..."),
              std::string::npos);
}

TEST(Window, MoreThan21LinesIsFatal) {
    UiRun r("ENTER");
    // wputs takes the 22nd line without complaint; the limit is only enforced when the window is
    // put on the screen.
    for (int i = 0; i < 22; ++i) r.ui.wputs(ui::anykey_window, "line %d", i);
    EXPECT_EQ(expect_run_end([&] { r.ui.show_and_wait(ui::anykey_window); }), 0);
    EXPECT_NE(r.err.str().find("Diagnostic Error: unterminated array, put_window"), std::string::npos);
}

TEST(Window, TwentyOneLinesStayInsideTheFrame) {
    UiRun r;
    for (int i = 0; i < 21; ++i) r.ui.wputs(ui::anykey_window, "line %d", i);
    r.ui.windows().put_window(ui::anykey_window);
    const ui::WindowRecord& w = r.ui.windows().window(ui::anykey_window);
    // Both edges are inclusive, so 21 lines give a difference of 20. The last line may be no lower
    // than row 23, because the lower frame needs row 24, the last of the screen.
    EXPECT_EQ(w.bottom - w.top, 20);
    EXPECT_LE(w.bottom, 23);
    EXPECT_EQ(r.video().at(w.bottom + 1, w.left).ch, 0xCD) << "the lower frame is not overwritten";
    EXPECT_NE(r.row(w.bottom).find("line 20"), std::string::npos);
}

struct WputsCase {
    const char* name;
    const char* format;  // null for the null format
    std::vector<std::string> lines;
};

// A tab fills up to the next offset that is one short of a multiple of 8: from offset 3 it adds 4
// blanks to reach 7, and from offset 7 it adds 8 to reach 15. The offset counts from the start of
// the whole text, line feeds included, so in "ab\ncd\tX" the tab is at 5 and adds 2. A line feed
// at the very end opens no further line.
TEST(Wputs, CutsLinesAtLineFeedsAnd72Characters) {
    std::string long_text(150, 'm');
    std::vector<WputsCase> cases = {
        {"null format", nullptr, {" "}},
        {"empty format", "", {""}},
        {"150 characters", long_text.c_str(), {std::string(72, 'm'), std::string(72, 'm'), std::string(6, 'm')}},
        {"tab at offset 3", "abc\tX", {"abc    X"}},
        {"tab at offset 7", "abcdefg\tX", {"abcdefg        X"}},
        {"tab counted from the text start", "ab\ncd\tX", {"ab", "cd  X"}},
        {"trailing line feed", "ab\n", {"ab"}},
        {"blank line between", "a\n\nb", {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        // Lines pile up in a window from call to call, so each case needs a fresh run.
        UiRun r;
        if (c.format)
            r.ui.wputs_text(ui::anykey_window, c.format);
        else
            r.ui.wputs(ui::anykey_window, nullptr);
        EXPECT_EQ(stored_lines(r, ui::anykey_window), c.lines) << c.name;
    }
}

TEST(Wputs, FormatsWithoutALengthLimit) {
    UiRun r;
    std::string word(150, 'w');
    r.ui.wputs(ui::error_window, "Line: %lu Syntax Error: \n\"%s\" was not expected", 12ul, word.c_str());
    auto lines = stored_lines(r, ui::error_window);
    // The quoted part is cut at 72 characters: the quote mark with 71 of the letters, then 72
    // letters, then the remaining 7 with the rest of the text. With the line before the line feed
    // that makes four.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Line: 12 Syntax Error: ");
    EXPECT_EQ(lines[1], "\"" + std::string(71, 'w'));
    EXPECT_EQ(lines[3], std::string(7, 'w') + "\" was not expected");
}

TEST(Wputs, ConsoleTextGoesToTheViewport) {
    UiRun r;
    r.ui.screen().draw_main_frame();
    r.ui.wputs(ui::console, "\nInstalling %s - Please Wait . . .\n", "DEMO");
    // Column 0 belongs to the main frame, so console text starts at column 1. The closing line
    // feed leaves the cursor at that column of the next row.
    EXPECT_EQ(r.row(2), "█Installing DEMO - Please Wait . . .                                           █");
    EXPECT_EQ(r.ui.screen().get_cursor().row, 3);
    EXPECT_EQ(r.ui.screen().get_cursor().col, 1);
}

TEST(Prompt, ErrorWindowWithATwoLineSyntaxErrorWaitsForEsc) {
    UiRun r("x ESC");
    std::string before = r.screen();
    r.ui.wputs(ui::error_window, "Line: %lu Syntax Error: \n\"%s\" was not expected", 12ul, "@ENDDISK");
    r.ui.wait_for_esc(ui::error_window);
    auto screens = r.screens();
    // One screen is recorded for each keyboard wait: one before the refused x and one before ESC.
    ASSERT_EQ(screens.size(), 2u);
    expect_golden("error_syntax.txt", window_area(r, screens[0], ui::error_window));
    EXPECT_EQ(r.bells(), 1u) << "the x beeps";
    EXPECT_EQ(r.screen(), before);
    EXPECT_EQ(r.ui.windows().save_depth(), 0);
}

// DOS hands over an extended key such as F1 in two parts, a zero and then a code, and the count of
// 2 fits one beep for each part.
TEST(Prompt, ExtendedKeysBeepTwiceInTheEscWait) {
    UiRun r("F1 ESC");
    r.ui.wputs(ui::error_window, "x");
    r.ui.wait_for_esc(ui::error_window);
    EXPECT_EQ(r.bells(), 2u);
}

TEST(Prompt, AnyKeyWindowContinuesOnF1) {
    UiRun r("F1");
    std::string before = r.screen();
    r.ui.wputs(ui::anykey_window, "Please place a blank, formatted disk in drive %c:", 'A');
    // The null format puts a blank line between the two messages.
    r.ui.wputs(ui::anykey_window, nullptr);
    r.ui.wputs(ui::anykey_window, "Press [Esc] to exit, any other key to continue...");
    r.ui.show_and_wait(ui::anykey_window);
    expect_golden("anykey.txt", window_area(r, r.screens().at(0), ui::anykey_window));
    EXPECT_EQ(r.screen(), before);
}

TEST(Prompt, ErrorWindowIsShownWithoutItsTitle) {
    UiRun r("ENTER");
    r.ui.wputs(ui::error_window, "Press ESC to exit to DOS");
    r.ui.show_and_wait(ui::error_window);
    EXPECT_EQ(r.screens().at(0).find("ERROR"), std::string::npos);
    // Only this one showing leaves the title out; the record keeps its flag, so a later put_window
    // can still draw it.
    EXPECT_TRUE(r.ui.windows().window(ui::error_window).has_title);
}

// ESC answers the first window and ENTER the closing notice, which makes two waits. The exit code
// set in the run beforehand is the one it ends with.
TEST(Prompt, EscInTheAnyKeyWindowEndsWithExecutionTerminated) {
    UiRun r("ESC ENTER");
    r.run.exit_code = 4;
    r.ui.wputs(ui::anykey_window, "Information");
    EXPECT_EQ(expect_run_end([&] { r.ui.show_and_wait(ui::anykey_window); }), 4);
    auto screens = r.screens();
    ASSERT_EQ(screens.size(), 2u);
    expect_golden("terminated.txt", window_area(r, screens[1], ui::error_window));
    EXPECT_EQ(r.video().mode(), 3) << "the orderly exit restored the screen";
}

TEST(Prompt, YesNoQuestion) {
    struct Case {
        const char* keys;
        int answer;
    };
    // Both letters count in either case, with 1 for yes and 0 for no. ENTER is no default answer;
    // it is passed over like x and F1.
    for (auto c : {Case{"x F1 n", 0}, Case{"Y", 1}, Case{"y", 1}, Case{"ENTER N", 0}}) {
        UiRun r(c.keys);
        r.ui.wputs(ui::verify_window, "Do you wish to abort the installation (Y/N)?");
        EXPECT_EQ(r.ui.ask_yes_no(ui::verify_window), c.answer) << c.keys;
        EXPECT_EQ(r.bells(), 0u) << "other keys are ignored without a sound";
        if (c.answer == 1) expect_golden("yes_no.txt", window_area(r, r.screens().at(0), ui::verify_window));
    }
    UiRun r("ESC ENTER");
    r.ui.wputs(ui::verify_window, "Question (Y/N)?");
    EXPECT_EQ(expect_run_end([&] { r.ui.ask_yes_no(ui::verify_window); }), 0);
}

void floppy_a_empty(dos::MachineConfig& c, const TempDir& dir) {
    c.drives[0].kind = dos::DriveKind::floppy;
    c.drives[0].media = {dir.subdir("disk1").string()};
    // No disk is in the drive although one is listed for it, which makes the open in the next test
    // fail.
    c.drives[0].inserted = -1;
}

TEST(Prompt, RetryOrAbortWithTheDosErrorText) {
    UiRun r("x r", nullptr, floppy_a_empty);
    int handle = -1;
    // The failed open has to come first, since dosprob takes its text from the DOS error that it
    // leaves behind.
    EXPECT_NE(r.tm.machine->open("A:\\README.TXT", dos::open_mode::read, handle), 0);
    uint16_t flags = 0;
    const char* text = r.ui.dosprob(&flags);
    ASSERT_NE(text, nullptr);
    r.ui.wputs(ui::verify_error_window, "%s", text);
    r.ui.wputs(ui::verify_error_window, "Unable to open input file: %s", "A:\\README.TXT");
    // Taken after the wputs calls because these only store lines; the window is drawn and removed
    // inside retry_or_abort.
    std::string before = r.screen();
    r.ui.retry_or_abort(ui::verify_error_window);
    expect_golden("retry_abort.txt", window_area(r, r.screens().at(0), ui::verify_error_window));
    EXPECT_EQ(r.bells(), 1u);
    EXPECT_EQ(r.screen(), before);
}

TEST(Prompt, AbortOrEscEndsTheRetryQuestion) {
    // The ENTER in each script answers the closing notice, which is therefore the last screen
    // recorded.
    for (const char* keys : {"a ENTER", "A ENTER", "ESC ENTER"}) {
        UiRun r(keys);
        r.ui.wputs(ui::verify_error_window, "Disk Error on Drive A: Drive not ready");
        EXPECT_EQ(expect_run_end([&] { r.ui.retry_or_abort(ui::verify_error_window); }), 0) << keys;
        EXPECT_NE(r.screens().back().find("Execution terminated."), std::string::npos);
    }
}

TEST(Prompt, EscOrContinueIsPlacedByTheCursor) {
    UiRun r("ENTER");
    r.ui.screen().set_cursor(0, 70);
    r.ui.press_esc_or_continue();
    // The anchor worked out from the cursor stays in the window's record after the prompt is gone,
    // so it can be read here.
    EXPECT_EQ(r.ui.windows().window_anchor_row(ui::prompt_window), 3);
    EXPECT_EQ(r.ui.windows().window_anchor_col(ui::prompt_window), 57);
    expect_golden("esc_or_continue.txt", window_area(r, r.screens().at(0), ui::prompt_window));
    EXPECT_EQ(r.ui.screen().get_cursor().row, 0) << "the screen and cursor are restored";
    EXPECT_EQ(r.ui.screen().get_cursor().col, 70);

    UiRun esc("ESC ENTER");
    EXPECT_EQ(expect_run_end([&] { esc.ui.press_esc_or_continue(); }), 0);
}

TEST(Prompt, CheckUserAbort) {
    UiRun idle;
    EXPECT_EQ(idle.ui.check_user_abort(), 0);
    EXPECT_EQ(idle.tm.front_end->screens_written(), 0) << "no key waited for";

    UiRun other("+x");
    EXPECT_EQ(other.ui.check_user_abort(), 0);
    EXPECT_EQ(other.tm.front_end->keys_left(), 0u);

    // A key written with "+" is found without a wait: the first screen recorded already holds the
    // question that ESC brought up. Any other key found this way, like the x above, is taken and
    // dropped.
    UiRun keep_going("+ESC n");
    EXPECT_EQ(keep_going.ui.check_user_abort(), 0);
    EXPECT_NE(keep_going.screens().at(0).find("Do you wish to abort the installation (Y/N)?"), std::string::npos);

    UiRun stop("+ESC y ENTER");
    EXPECT_EQ(expect_run_end([&] { stop.ui.check_user_abort(); }), 0);
}

TEST(Prompt, AltIShowsTheCreditsAndTheQuestionGoesOn) {
    UiRun r("ALT-I ENTER ENTER n");
    r.ui.wputs(ui::verify_window, "Install the tools (Y/N)?");
    EXPECT_EQ(r.ui.ask_yes_no(ui::verify_window), 0);
    auto screens = r.screens();
    // The four waits are the question, two pages of credits and the question again, answered in
    // turn by ALT-I, ENTER, ENTER and n.
    ASSERT_EQ(screens.size(), 4u);
    EXPECT_NE(screens[1].find("Rebuilt in C++20 by the KAPLORE team."), std::string::npos);
    EXPECT_NE(screens[1].find("Install the tools (Y/N)?"), std::string::npos) << "drawn over the question";
    EXPECT_NE(screens[2].find("Press any key to go back."), std::string::npos);
    EXPECT_EQ(screens[3], screens[0]) << "the question is back as it was";
    EXPECT_EQ(r.ui.windows().save_depth(), 0);
}

}  // namespace
}  // namespace kaplore::testing
