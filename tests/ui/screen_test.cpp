// Screen set-up, drawing, teletype output and the save stack.
#include <gtest/gtest.h>

#include "dos/memory.hpp"
#include "dos/video.hpp"
#include "ui/ui_fixture.hpp"

namespace kaplore::testing {
namespace {

using ui::Ui;

// The first four fields configure the machine's video; the rest are what the screen layer should
// detect from them.
struct VideoCase {
    dos::Adapter adapter;
    dos::Monitor monitor;
    uint8_t start_mode;
    uint16_t memory_kb;
    uint16_t adapter_code, monitor_code, graphics, memory;
    bool retrace;
};

class DetectVideo : public ::testing::TestWithParam<VideoCase> {};

// Carries the test parameter into the configuration hook. The hook captures nothing, so that it
// can be passed as a plain function pointer, and must read its values from here.
VideoCase current_case;

TEST_P(DetectVideo, GivesTheCodesOfTheAdapter) {
    // Has to be set before the run is built, because the hook runs during its construction.
    current_case = GetParam();
    UiRun r("", nullptr, [](dos::MachineConfig& c, const TempDir&) {
        c.video.adapter = current_case.adapter;
        c.video.monitor = current_case.monitor;
        c.video.start_mode = current_case.start_mode;
        c.video.memory_kb = current_case.memory_kb;
    });
    const VideoCase& v = GetParam();
    EXPECT_EQ(r.ui.screen().adapter(), v.adapter_code);
    EXPECT_EQ(r.ui.screen().monitor(), v.monitor_code);
    EXPECT_EQ(r.ui.screen().graphics_mode(), v.graphics);
    EXPECT_EQ(r.ui.screen().video_memory_kb(), v.memory);
    EXPECT_EQ(r.ui.screen().retrace_wait(), v.retrace);
}

// The graphics mode depends on adapter and monitor together: the same VGA gives 18 with an
// enhanced monitor and 15 with a mono one, and the MDA gives 0 for none. Only the CGA asks for the
// retrace wait.
INSTANTIATE_TEST_SUITE_P(
    Adapters, DetectVideo,
    ::testing::Values(VideoCase{dos::Adapter::cga, dos::Monitor::colour, 3, 16, 0x43, 0x43, 6, 16, true},
                      VideoCase{dos::Adapter::mda, dos::Monitor::mono, 7, 4, 0x4D, 0x4D, 0, 4, false},
                      VideoCase{dos::Adapter::ega, dos::Monitor::enhanced, 3, 128, 0x45, 0x48, 16, 128, false},
                      VideoCase{dos::Adapter::ega, dos::Monitor::colour, 3, 64, 0x45, 0x43, 14, 64, false},
                      VideoCase{dos::Adapter::vga, dos::Monitor::enhanced, 3, 256, 0x56, 0x48, 18, 256, false},
                      VideoCase{dos::Adapter::vga, dos::Monitor::mono, 7, 256, 0x56, 0x4D, 15, 256, false}));

TEST(InitScreen, ColourRunsInMode2WithTheStandardWindows) {
    UiRun r;
    // The machine starts in mode 3, which is what screen_exit goes back to; setting up the screen
    // switches it to mode 2.
    EXPECT_EQ(r.video().mode(), 2);
    EXPECT_EQ(r.ui.screen().current_mode(), 2);
    EXPECT_EQ(r.ui.screen().get_text_attr(), 0x1F);
    EXPECT_EQ(r.ui.screen().second_attr(), 0xF1);
    EXPECT_FALSE(r.ui.screen().mono_flag());
    ASSERT_EQ(r.ui.windows().window_count(), 6);
    struct Expected {
        int handle, row, col;
        uint8_t attr;
        const char* title;
    };
    // The prompt and input windows have no title, given here as null. The input window's 0, 0 is
    // only a starting value that set_window_anchor replaces, as the editor tests do.
    for (auto e :
         {Expected{ui::error_window, 9, 39, 0x4F, " ERROR "},
          Expected{ui::anykey_window, 15, 39, 0x2F, " PRESS ANY KEY "},
          Expected{ui::verify_window, 13, 39, 0x2F, " VERIFY "},
          Expected{ui::verify_error_window, 13, 39, 0x4F, " VERIFY "},
          Expected{ui::prompt_window, 20, 0, 0x2F, nullptr}, Expected{ui::input_window, 0, 0, 0x2F, nullptr}}) {
        const ui::WindowRecord& w = r.ui.windows().window(e.handle);
        EXPECT_EQ(w.centre_row, e.row) << e.handle;
        EXPECT_EQ(w.centre_col, e.col) << e.handle;
        EXPECT_EQ(w.attr, e.attr) << e.handle;
        EXPECT_EQ(w.border, ui::box::double_line);
        EXPECT_TRUE(w.flags & ui::window_flag::shadow);
        EXPECT_EQ(w.has_title, e.title != nullptr);
        // Keeps a null title out of the string comparison.
        if (e.title) {
            EXPECT_EQ(w.title, e.title);
        }
    }
}

TEST(InitScreen, MonoWithASlashInLowerCaseSelectsMode7) {
    UiRun r("", "/mono");
    EXPECT_TRUE(r.ui.screen().mono_flag());
    EXPECT_EQ(r.ui.screen().current_mode(), 7);
    EXPECT_EQ(r.ui.screen().video_segment(), 0xB000);
    EXPECT_EQ(r.ui.screen().get_text_attr(), 0x0F);
    // Window handles count from 1, so 1 to 6 covers all six standard windows. Mono gives them all
    // one attribute, the same centre column and no shadow.
    for (int h = 1; h <= 6; ++h) {
        EXPECT_EQ(r.ui.windows().window(h).attr, 0x0F);
        EXPECT_EQ(r.ui.windows().window(h).centre_col, 40);
        EXPECT_FALSE(r.ui.windows().window(h).flags & ui::window_flag::shadow);
    }
}

TEST(InitScreen, BlackAndWhiteKeepsTheInputWindowBright) {
    // The word may carry a leading dash and be in either case. Black and white sets the mono flag
    // as /mono does, but stays in mode 2 at segment 0xB800 instead of moving to mode 7 at 0xB000.
    for (const char* word : {"BW80", "-bw", "Bw"}) {
        UiRun r("", word);
        EXPECT_TRUE(r.ui.screen().mono_flag()) << word;
        EXPECT_EQ(r.ui.screen().current_mode(), 2) << word;
        EXPECT_EQ(r.ui.screen().video_segment(), 0xB800);
        EXPECT_EQ(r.ui.windows().window(ui::verify_window).attr, 0x78);
        EXPECT_EQ(r.ui.windows().window(ui::input_window).attr, 0x0F);
    }
}

TEST(InitScreen, OtherWordsAreIgnored) {
    // The whole word must match after at most one leading mark, so a doubled dash or an extra
    // letter leaves the colour set-up in force.
    for (const char* word : {"extra", "--mono", "MONOX"}) {
        UiRun r("", word);
        EXPECT_FALSE(r.ui.screen().mono_flag()) << word;
        EXPECT_EQ(r.ui.screen().get_text_attr(), 0x1F);
    }
}

TEST(ScreenExit, GoesBackToTheStartModeAttributeAndCursor) {
    UiRun r;
    uint16_t start_shape = 0x0607;
    // The frame and the hidden cursor make sure that there is something for the exit to undo.
    r.ui.screen().draw_main_frame();
    r.ui.screen().hide_cursor();
    r.ui.screen_exit();
    EXPECT_EQ(r.video().mode(), 3);
    EXPECT_EQ(r.ui.screen().current_mode(), 3);
    EXPECT_EQ(r.ui.screen().get_text_attr(), 0x07);
    EXPECT_EQ(r.video().cursor_shape(), start_shape);
    EXPECT_EQ(r.video().at(0, 0), (dos::Cell{' ', 0x07}));
}

TEST(ScreenExit, OrderlyExitRestoresTheScreen) {
    UiRun r;
    r.ui.screen().draw_main_frame();
    r.run.exit_code = 3;
    // The run's own exit path restores the screen, with no call to screen_exit here, and the exit
    // code set above comes through unchanged.
    EXPECT_EQ(expect_run_end([&] { r.run.orderly_exit(); }), 3);
    EXPECT_EQ(r.video().mode(), 3);
    EXPECT_EQ(r.video().at(0, 0).ch, ' ');
}

TEST(MainFrame, FramesTheScreenAndLeavesTheWorkArea) {
    UiRun r;
    r.ui.screen().draw_main_frame();
    expect_golden("main_frame.txt", r.screen());
    EXPECT_EQ(r.video().at(0, 0), (dos::Cell{0xDC, 0x1F}));
    EXPECT_EQ(r.video().at(12, 40), (dos::Cell{' ', 0x1F}));
    // The frame takes the outermost row or column on each side of the 25 by 80 screen, and the
    // viewport shrinks to what is inside it, so scrolling and clearing leave the frame alone.
    ui::Rect vp = r.ui.screen().viewport();
    EXPECT_EQ(vp.top, 1);
    EXPECT_EQ(vp.left, 1);
    EXPECT_EQ(vp.bottom, 23);
    EXPECT_EQ(vp.right, 78);
}

TEST(DrawBox, StylesZeroToFour) {
    UiRun r;
    // Each box is six columns wide and starts eight after the one before, which leaves a gap of
    // two. Style 4 covers columns 33 to 38, the right end of the region compared below.
    for (int style = 0; style <= 4; ++style) r.ui.screen().draw_box(1, 1 + style * 8, 3, 6 + style * 8, style, 0x1F);
    expect_golden("box_styles.txt", region(r.screen(), 1, 1, 3, 38));
}

TEST(DrawBox, ShadowChangesOnlyAttributes) {
    UiRun r;
    // Filling the rows with x makes any character the shadow writes show up, and the attribute
    // 0x1F marks the cells it leaves alone.
    for (int row = 0; row < 10; ++row) r.ui.screen().put_string_at(row, 0, std::string(80, 'x'), 0x1F);
    r.ui.screen().draw_box(2, 10, 6, 20, ui::box::shadow, 0x1F);
    // The shadow lies inside the given rectangle. Its side strip is the last two columns, 19 and
    // 20, from row top + 2 down to the row above the bottom.
    for (int row = 4; row <= 5; ++row) {
        EXPECT_EQ(r.video().at(row, 19), (dos::Cell{'x', 0x07}));
        EXPECT_EQ(r.video().at(row, 20), (dos::Cell{'x', 0x07}));
        EXPECT_EQ(r.video().at(row, 18).attr, 0x1F);
    }
    // The bottom strip fills the rectangle's last row from left + 3, column 13, to the right edge,
    // in a different attribute from the side strip.
    EXPECT_EQ(r.video().at(6, 13), (dos::Cell{'x', 0x0F}));
    EXPECT_EQ(r.video().at(6, 20).attr, 0x0F);
    EXPECT_EQ(r.video().at(6, 12).attr, 0x1F);
    EXPECT_EQ(r.video().at(3, 19).attr, 0x1F) << "rows above top + 2 stay";
}

TEST(ConPutc, LastCellOfTheViewportScrollsFirst) {
    UiRun r;
    r.ui.screen().set_text_attr(0x1F);
    r.ui.screen().set_viewport(5, 10, 7, 20);
    r.ui.clear_viewport();
    r.ui.screen().put_string_at(5, 10, "top", 0x1F);
    // The cursor stands on the bottom right cell of the viewport. Writing there scrolls first, so
    // the Z lands at the start of the new bottom line and the cursor ends one past it, in column
    // 11.
    r.ui.screen().set_cursor(7, 20);
    r.ui.con_putc('Z');
    EXPECT_EQ(r.video().at(7, 10).ch, 'Z');
    EXPECT_EQ(r.video().at(7, 20).ch, ' ');
    EXPECT_EQ(r.video().at(5, 10).ch, ' ') << "the top line scrolled away";
    EXPECT_EQ(r.ui.screen().get_cursor().row, 7);
    EXPECT_EQ(r.ui.screen().get_cursor().col, 11);
}

// Scrolling a window moves only its cells, by whole rows, and blanks what it leaves in the
// given attribute; 0 lines or more than the window holds clears it.
TEST(Scroll, MovesTheWindowsRowsAndBlanksWhatItLeaves) {
    const int top = 5, left = 10, bottom = 8, right = 20;
    for (bool up : {true, false})
        for (int lines : {1, 2, 0, 9}) {
            SCOPED_TRACE(std::string(up ? "up " : "down ") + std::to_string(lines));
            dos::Video v(dos::VideoConfig{});
            // Neighbouring rows differ by 7 in a cycle of 90, and the 80 columns of a row all
            // differ, so a move by the wrong distance cannot go unnoticed. The characters run from
            // '!' to 'z', so none is the blank used for clearing.
            auto cell_of = [](int row, int col) { return dos::Cell{uint8_t('!' + (row * 7 + col) % 90), 0x07}; };
            for (int row = 0; row < dos::screen_rows; ++row)
                for (int col = 0; col < dos::screen_cols; ++col) v.at(row, col) = cell_of(row, col);
            if (up)
                v.scroll_up(lines, 0x4E, top, left, bottom, right);
            else
                v.scroll_down(lines, 0x4E, top, left, bottom, right);
            int by = lines == 0 || lines > bottom - top ? bottom - top + 1 : lines;
            for (int row = 0; row < dos::screen_rows; ++row)
                for (int col = 0; col < dos::screen_cols; ++col) {
                    dos::Cell expected = cell_of(row, col);
                    if (row >= top && row <= bottom && col >= left && col <= right) {
                        // The row this cell's contents came from. Scrolling up by 1, row 5 takes
                        // row 6, while row 8 would take row 9, outside the window, and so turns
                        // blank.
                        int from = up ? row + by : row - by;
                        expected = from >= top && from <= bottom ? cell_of(from, col) : dos::Cell{' ', 0x4E};
                    }
                    ASSERT_EQ(v.at(row, col), expected) << row << "," << col;
                }
        }
}

TEST(ConPutc, ControlCharacters) {
    UiRun r;
    r.ui.screen().set_viewport(1, 1, 23, 78);
    r.ui.clear_viewport();
    // The literal is split after \x03 because a hex escape takes in every hex digit that follows,
    // and the d would become part of it.
    r.ui.con_puts(
        "ab\tc\x03"
        "d\bX\nline two\a");
    EXPECT_EQ(r.video().at(1, 1).ch, 'a');
    EXPECT_EQ(r.video().at(1, 7).ch, 'c') << "tab to column 7";
    // The d was written at column 8 after the c; the backspace moved the cursor back there and the
    // X replaced it.
    EXPECT_EQ(r.video().at(1, 8).ch, 'X') << "Ctrl-C ignored, backspace took the d back";
    EXPECT_EQ(r.video().at(2, 1).ch, 'l') << "a carriage return follows the line feed";
    EXPECT_EQ(r.bells(), 1u);
    // A form feed clears the viewport and puts the cursor in its top left cell.
    r.ui.con_putc('\f');
    EXPECT_EQ(r.video().at(1, 1).ch, ' ');
    EXPECT_EQ(r.ui.screen().get_cursor().row, 1);
    EXPECT_EQ(r.ui.screen().get_cursor().col, 1);
}

TEST(ConPutc, TextWrapsAtTheRightEdgeOfTheFullScreen) {
    UiRun r;
    // No viewport has been set, so the text wraps at the edge of the full screen, from column 79
    // to column 0 of the next row.
    r.ui.screen().set_cursor(3, 78);
    r.ui.con_puts("abc");
    EXPECT_EQ(r.video().at(3, 78).ch, 'a');
    EXPECT_EQ(r.video().at(3, 79).ch, 'b');
    EXPECT_EQ(r.video().at(4, 0).ch, 'c');
}

// A string goes to the screen exactly as its characters one by one would: wraps at the
// viewport's edge, scrolls at its bottom, control codes, a cursor outside the viewport.
TEST(ConPuts, WritesWhatItsCharactersOneByOneWrite) {
    // Longer than the 31 columns of the viewport below, so the text has to wrap at least once.
    const std::string long_line(45, 'x');
    const std::vector<std::string> texts = {
        "Installing - Please Wait\n  Writing: C:\\APP\\F00001.TXT\n",
        long_line + "\n" + long_line + long_line + "\tend\n\n\nlast" + long_line,
        "ab\bc\rd\x7f\x01e\nf",
    };
    for (const auto& text : texts)
        for (int start_col : {12, 19, 20, 25, 3}) {
            SCOPED_TRACE(text + " from column " + std::to_string(start_col));
            UiRun whole, each;
            // Both runs get the same viewport, rows 5 to 8 and columns 10 to 40. Of the start
            // columns, 3 lies outside it on the left.
            for (UiRun* r : {&whole, &each}) {
                r->ui.screen().set_text_attr(0x1E);
                r->ui.screen().set_viewport(5, 10, 8, 40);
                r->ui.clear_viewport();
                r->ui.screen().set_cursor(6, start_col);
            }
            whole.ui.con_puts(text);
            for (char ch : text) {
                each.ui.con_putc(uint8_t(ch));
                // con_puts follows a line feed with a carriage return, while con_putc writes just
                // the one character, so the loop adds the return itself.
                if (ch == '\n') each.ui.con_putc('\r');
            }
            for (int row = 0; row < dos::screen_rows; ++row)
                for (int col = 0; col < dos::screen_cols; ++col)
                    ASSERT_EQ(whole.video().at(row, col), each.video().at(row, col)) << row << "," << col;
            EXPECT_EQ(whole.ui.screen().get_cursor().row, each.ui.screen().get_cursor().row);
            EXPECT_EQ(whole.ui.screen().get_cursor().col, each.ui.screen().get_cursor().col);
        }
}

TEST(PutStringAt, LeavesTheCursorAfterTheText) {
    UiRun r;
    r.ui.screen().put_string_at(4, 70, "0123456789ABC", 0x4E);
    EXPECT_EQ(r.video().at(4, 70), (dos::Cell{'0', 0x4E}));
    // Thirteen characters from column 70 run three past the edge. The C is at offset 12, and 70 +
    // 12 - 80 gives column 2 of the next row.
    EXPECT_EQ(r.video().at(5, 2), (dos::Cell{'C', 0x4E})) << "not clipped at the right edge";
    r.ui.screen().put_string_at(2, 3, "hey", 0x1F);
    EXPECT_EQ(r.ui.screen().get_cursor().row, 2);
    EXPECT_EQ(r.ui.screen().get_cursor().col, 6);
}

TEST(CursorShapes, FollowTheStartUpEndLine) {
    UiRun r;
    r.ui.screen().line_cursor();
    EXPECT_EQ(r.ui.screen().get_cursor_shape(), 0x0607);
    r.ui.screen().block_cursor();
    EXPECT_EQ(r.ui.screen().get_cursor_shape(), 0x0007);
    r.ui.screen().hide_cursor();
    EXPECT_EQ(r.ui.screen().get_cursor_shape(), 0xAAAA);
    EXPECT_FALSE(r.video().cursor_visible());
}

TEST(SaveStack, TenSavesThenTheEleventhFails) {
    UiRun r;
    EXPECT_STREQ(r.ui.windows().last_screen_error(), "No error");
    // scr_push returns the new depth, so success counts from 1 to 10 and 0 is left to mean
    // failure.
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(r.ui.windows().scr_push(i, i, i + 2, i + 10), i);
    EXPECT_EQ(r.ui.windows().scr_push(0, 0, 24, 79), 0);
    EXPECT_STREQ(r.ui.windows().last_screen_error(), "Not enough array storage for screen save");
    // Ten pops empty the stack, so the failed eleventh push cannot have left an entry behind.
    for (int i = 0; i < 10; ++i) r.ui.windows().scr_pop();
    EXPECT_EQ(r.ui.windows().save_depth(), 0);
}

TEST(SaveStack, PopRestoresCellsCursorAttributeAndViewport) {
    UiRun r;
    r.ui.screen().put_string_at(10, 10, "under", 0x1F);
    std::string before = r.screen();
    // Changes the cursor before the push, so the position restored later must be the saved one and
    // not a default.
    r.ui.screen().set_cursor(3, 4);
    ASSERT_EQ(r.ui.windows().scr_push(9, 5, 11, 30), 1);
    r.ui.screen().set_text_attr(0x4F);
    r.ui.screen().set_viewport(9, 5, 11, 30);
    r.ui.clear_viewport();
    r.ui.windows().scr_pop();
    EXPECT_EQ(r.screen(), before);
    EXPECT_EQ(r.ui.screen().get_text_attr(), 0x1F);
    EXPECT_EQ(r.ui.screen().get_cursor().row, 3);
    // 24 is the bottom of the full screen, the viewport in force at the push, and not the 11 set
    // after it.
    EXPECT_EQ(r.ui.screen().viewport().bottom, 24);
}

TEST(SaveStack, PopOnAnEmptyStackIsFatal) {
    UiRun r("ENTER");
    // Popping an empty stack ends the run instead of returning to the caller. The ENTER in the
    // script answers the wait for a key in the message.
    EXPECT_EQ(expect_run_end([&] { r.ui.windows().scr_pop(); }), 0);
    EXPECT_NE(r.err.str().find("\nInternal Error - scr_pop\nPress any key to continue ..."), std::string::npos);
}

TEST(SaveStack, ShortOfMemoryIsReportedNotFatal) {
    UiRun r;
    r.run.mem->init_blocks();
    std::size_t left = r.tm.machine->memory().available();
    // Leaves 100 bytes free, far too few to save the 2000 cells of a full screen.
    ASSERT_TRUE(r.tm.machine->memory().take(left - 100));
    // Returns 0 just as a full stack does; only last_screen_error tells the two failures apart.
    EXPECT_EQ(r.ui.windows().scr_push(0, 0, 24, 79), 0);
    EXPECT_STREQ(r.ui.windows().last_screen_error(), "Not enough memory: screen.scr_push");
}

}  // namespace
}  // namespace kaplore::testing
