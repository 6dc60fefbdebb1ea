// @GETGROUPS and @GETOPTION: the menus on screen, the choices recorded in single and
// check-box mode, placement and scrolling, @IF and @GOTO inside, and the block's errors.
#include <gtest/gtest.h>

#include "mem/allocator.hpp"
#include "question_support.hpp"
#include "support/text.hpp"

namespace kaplore {
namespace {

using testing::expect_golden;
using testing::project_with_groups;
using testing::QuestionRun;
using testing::region;

// @CHECKBOX stands ahead of the @SET lines on purpose. CheckBoxBeforeOrAfterTheEntries shows, for
// options, that an entry read before it opens without its mark.
constexpr const char* two_groups_checkbox =
    "@GETGROUPS\nPlease choose the parts to install:\n@CHECKBOX\n"
    "@SET A = \"Program files\"\n@SET B = \"Sample files\"\n@ENDGROUPS\n";
// The same two entries without @CHECKBOX, so Enter picks the one entry under the bar instead of
// accepting a set of marks.
constexpr const char* two_groups =
    "@GETGROUPS\nInstall which part?\n@SET A = \"Program files\"\n@SET B = \"Sample files\"\n@ENDGROUPS\n";

using kaplore::testing::contains;

// The project block selects A beforehand, so A is the mark that has to be there when the menu
// opens.
TEST(GroupBlock, CheckBoxMenuOpensWithTheSelectedGroupsMarked) {
    QuestionRun r(two_groups_checkbox, "SPACE SPACE ENTER", nullptr, project_with_groups("A"));
    EXPECT_EQ(r.compile(), -1) << r.report();
    auto screens = r.screens();
    // One screen is recorded for each key the run waits for: the menu as opened, after the first
    // Space and after the second. The last one is the state that Enter accepts.
    ASSERT_EQ(screens.size(), 3u);
    expect_golden("groups_checkbox.txt", screens[0]);
    // Space took the mark off A and moved to B; the second Space marked B.
    expect_golden("groups_checkbox_after.txt", region(screens[2], 4, 29, 7, 51));
    // A has to be gone as well as B added, because the check-box menu replaces the state of the
    // groups it lists.
    EXPECT_EQ(r.groups(), "B");
}

// The same menu, with A selected at the start, is answered in five ways. The expected text is the
// complete group list afterwards, so a mark taken off must remove its letter, and "" means that
// nothing is selected.
TEST(GroupBlock, CheckBoxChoicesSelectExactlyTheMarkedGroups) {
    struct Case {
        const char* keys;
        const char* groups;
    } cases[] = {
        {"ENTER", "A"},              // left as opened
        {"SPACE ENTER", ""},         // A unmarked: deselected
        {"DOWN SPACE ENTER", "AB"},  // B marked as well
        {"N ENTER", ""},             // every mark off
        {"Y ENTER", "AB"},           // every mark on
    };
    for (const auto& c : cases) {
        // A new run for each case keeps the selections of one case from becoming the opening marks
        // of the next.
        QuestionRun r(two_groups_checkbox, c.keys, nullptr, project_with_groups("A"));
        EXPECT_EQ(r.compile(), -1) << c.keys << ": " << r.report();
        EXPECT_EQ(r.groups(), c.groups) << c.keys;
    }
}

// In single mode the choice is only added. With "C" selected, choosing A gives "CA": the new
// letter goes to the end and C stays. Choosing A when it is already selected leaves "A", without a
// duplicate.
TEST(GroupBlock, SingleChoiceAddsTheChosenGroupAndKeepsTheOthers) {
    struct Case {
        const char* project_groups;
        const char* keys;
        const char* groups;
    } cases[] = {
        {"A", "DOWN ENTER", "AB"},
        {"A", "ENTER", "A"},
        {"", "DOWN ENTER", "B"},
        {"C", "ENTER", "CA"},
    };
    for (const auto& c : cases) {
        QuestionRun r(two_groups, c.keys, nullptr, project_with_groups(c.project_groups));
        EXPECT_EQ(r.compile(), -1) << r.report();
        EXPECT_EQ(r.groups(), c.groups) << c.keys;
    }
}

// The [= operator tests whether a letter is among the selected groups. DOWN ENTER chooses B, so
// both 'b' and 'B' must give 1, while 'A', offered but not chosen, gives 0.
TEST(GroupBlock, GroupTestsInScriptsIgnoreCase) {
    QuestionRun r(std::string(two_groups) +
                      "@DEFINEVARS\n@INTEGER @LOWER\n@INTEGER @UPPER\n@INTEGER @NOT\n@ENDVARS\n"
                      "@LOWER = ('b' [= @GROUP)\n@UPPER = ('B' [= @GROUP)\n@NOT = ('A' [= @GROUP)\n",
                  "DOWN ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(r.var("@LOWER")->int_value, 1);
    EXPECT_EQ(r.var("@UPPER")->int_value, 1);
    EXPECT_EQ(r.var("@NOT")->int_value, 0);
}

// One entry more than the menu has rows, so a single step of scrolling brings the last one into
// view.
TEST(GroupBlock, FourteenEntriesShowThirteenRowsAndScroll) {
    std::string body = "@GETGROUPS\n";
    // Each description repeats its own letter, so the text found in a row tells which entry is
    // drawn there.
    for (char c = 'A'; c <= 'N'; ++c) body += std::string("@SET ") + c + " = \"Group " + c + "\"\n";
    body += "@ENDGROUPS\n";
    QuestionRun r(body, "END ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    auto screens = r.screens();
    ASSERT_EQ(screens.size(), 2u);
    // Width 7 - 1 + 4 = 10 from column 35; rows 5 to 17.
    EXPECT_EQ(region(screens[0], 5, 35, 5, 45), "  Group A  \n");
    EXPECT_EQ(region(screens[0], 17, 35, 17, 45), "  Group M  \n");
    // Thirteen rows from row 5 end at row 17. Finding the lower frame in row 18 proves that no
    // fourteenth row was drawn.
    EXPECT_EQ(region(screens[0], 18, 34, 18, 34), "▀\n");
    // End goes to entry 14 and the window follows by 14 - 13 = 1, so B is now at the top and N at
    // the bottom.
    EXPECT_EQ(region(screens[1], 5, 35, 5, 45), "  Group B  \n");
    EXPECT_EQ(region(screens[1], 17, 35, 17, 45), "  Group N  \n");
    EXPECT_EQ(r.groups(), "N");
}

// The two numbers of @LOCALWINDOW are the row and column around which the menu is centred, as the
// expected positions show.
TEST(GroupBlock, LocalWindowInsideTheBlockPlacesTheMenu) {
    QuestionRun r("@GETGROUPS\n@LOCALWINDOW(10, 40)\n@SET A = \"Alpha\"\n@SET B = \"Beta\"\n@ENDGROUPS\n", "ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    auto screens = r.screens();
    ASSERT_EQ(screens.size(), 1u);
    // Width 8: top 10 - 1 / 2 = 10, left 40 - 4 = 36; the frame lies one cell outside.
    EXPECT_EQ(region(screens[0], 9, 35, 12, 45), "▄▄▄▄▄▄▄▄▄▄▄\n█  Alpha  █\n█  Beta   █\n▀▀▀▀▀▀▀▀▀▀▀\n");

    // Near the edge the position is held inside the screen.
    QuestionRun edge("@GETGROUPS\n@LOCALWINDOW(1, 1)\n@SET A = \"Alpha\"\n@SET B = \"Beta\"\n@ENDGROUPS\n", "ENTER");
    EXPECT_EQ(edge.compile(), -1) << edge.report();
    // Centring on column 1 would put the left edge at 1 - 4 = -3. The text is expected from row 2,
    // column 2 instead, which leaves one cell for the frame on each side.
    EXPECT_EQ(region(edge.screens().at(0), 2, 2, 2, 10), "  Alpha  \n");
}

// The same keys serve both runs. DOWN ENTER takes the second entry, which is C when the condition
// drops B and B when it is kept, so the result shows which entries were in the menu.
TEST(GroupBlock, IfAroundAnEntryIncludesOrOmitsIt) {
    auto body = [](const char* condition) {
        return std::string("@GETGROUPS\n@SET A = \"a\"\n@IF (") + condition +
               ")\n@SET B = \"b\"\n@ENDIF\n@SET C = \"c\"\n@ENDGROUPS\n";
    };
    QuestionRun omitted(body("0"), "DOWN ENTER");
    EXPECT_EQ(omitted.compile(), -1) << omitted.report();
    EXPECT_EQ(omitted.groups(), "C");
    QuestionRun included(body("1"), "DOWN ENTER");
    EXPECT_EQ(included.compile(), -1) << included.report();
    EXPECT_EQ(included.groups(), "B");
}

// Both blocks read one entry before the jump. That entry must be neither offered nor recorded, and
// reading resumes at the label, not at the end of the block.
TEST(GroupBlock, GotoLeavesTheBlockWithoutAMenu) {
    for (const char* block : {"@GETGROUPS\n@SET A = \"a\"\n@GOTO AFTER\n@SET B = \"b\"\n@ENDGROUPS\n",
                              "@GETOPTION\n@OPTION 1 = \"a\"\n@GOTO AFTER\n@OPTION 2 = \"b\"\n@ENDOPTION\n"}) {
        // The declaration sits between the block and the label. It would create @SKIPPED if the
        // jump only ended the block, so a missing variable proves that the label was reached. No
        // keys are supplied, as no wait is expected.
        QuestionRun r(std::string(block) + "@DEFINEVARS\n@INTEGER @SKIPPED = 1\n@ENDVARS\nAFTER:\n", "", nullptr,
                      project_with_groups("C"));
        EXPECT_EQ(r.compile(), -1) << r.report();
        EXPECT_TRUE(r.screens().empty());
        EXPECT_EQ(r.groups(), "C");
        EXPECT_TRUE(r.options().empty());
        EXPECT_EQ(r.var("@SKIPPED"), nullptr);
    }
}

// ESC answers the menu and x the message that follows, which makes two screens. The result is 0,
// where a completed run gives -1, and the project's own group A is still selected.
TEST(GroupBlock, EscAbortsTheInstallation) {
    QuestionRun r(two_groups, "ESC x", nullptr, project_with_groups("A"));
    EXPECT_EQ(r.compile(), 0);
    auto screens = r.screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_TRUE(contains(screens[1], "Aborting installation"));
    EXPECT_EQ(r.groups(), "A");
}

// A description that makes the menu too wide does not stop the run. The warning takes the first
// key, x, and the menu then opens and can still be answered with DOWN ENTER.
TEST(GroupBlock, TooWideMenuIsAWarning) {
    std::string text(73, 'w');  // width 73 - 1 + 4 = 76
    QuestionRun r("@GETGROUPS\n@SET A = \"" + text + "\"\n@SET B = \"b\"\n@ENDGROUPS\n", "x DOWN ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    auto screens = r.screens();
    ASSERT_GE(screens.size(), 2u);
    EXPECT_TRUE(contains(screens[0], "WARNING: @SET string too long"));
    EXPECT_EQ(r.groups(), "B");
}

// The numbers 0 and 65535 are the two ends of the accepted range; the Errors test refuses -1 and
// 65536.
constexpr const char* two_options =
    "@GETOPTION\nWhich sound card?\n@OPTION 0 = \"No sound\"\n@OPTION 65535 = \"Sound Blaster\"\n@ENDOPTION\n";

// Both ends of the range must be recorded unchanged. Option 0 in particular has to appear as a
// list holding 0, which differs from an empty list.
TEST(OptionBlock, MenuAndChoice) {
    QuestionRun r(two_options, "DOWN ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    auto screens = r.screens();
    ASSERT_EQ(screens.size(), 2u);
    expect_golden("option_menu.txt", screens[0]);
    EXPECT_EQ(r.options(), std::vector<int>{65535});

    QuestionRun first(two_options, "ENTER");
    EXPECT_EQ(first.compile(), -1) << first.report();
    EXPECT_EQ(first.options(), std::vector<int>{0});
}

TEST(OptionBlock, CheckBoxStartsFromTheSelectedOptions) {
    std::string body =
        "@SETOPTION(12)\n@SETOPTION(99)\n@GETOPTION\n@CHECKBOX\n@OPTION 12 = \"Manual\"\n@OPTION 7 = \"Tutorial\"\n"
        "@ENDOPTION\n";
    // The list starts as 99, 12, newest first. The first Space clears 12 and moves down, the
    // second marks 7. Removing 12 leaves 99, and adding 7 in front gives 7, 99.
    QuestionRun r(body, "SPACE SPACE ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_TRUE(contains(r.screens().at(0), "Manual     YES"));
    // 12 unmarked and 7 marked; 99, not in the menu, stays.
    EXPECT_EQ(r.options(), (std::vector<int>{7, 99}));
}

TEST(OptionBlock, CheckBoxBeforeOrAfterTheEntries) {
    // Marks are preset only for entries read after @CHECKBOX.
    QuestionRun r(
        "@SETOPTION(1)\n@SETOPTION(2)\n@GETOPTION\n@OPTION 1 = \"one\"\n@CHECKBOX\n@OPTION 2 = \"two\"\n"
        "@ENDOPTION\n",
        "ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    // Both options were selected before the block. Option 1 was read ahead of @CHECKBOX and so
    // opens unmarked, and accepting the menu with Enter therefore deselects it.
    EXPECT_EQ(r.options(), std::vector<int>{2});
}

// An option menu ends the run with a different message from a group menu, though the result is 0
// for both. Nothing may have been recorded by then.
TEST(OptionBlock, EscEndsTheRun) {
    QuestionRun r(two_options, "ESC x");
    EXPECT_EQ(r.compile(), 0);
    auto screens = r.screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_TRUE(contains(screens[1], "Execution terminated."));
    EXPECT_TRUE(r.options().empty());
}

std::string many_groups(int count) {
    std::string body;
    // Letters start again at A after Z, so 27 entries are 26 different letters and a second A. The
    // limit must therefore count entries, not distinct letters.
    for (int i = 0; i < count; ++i) body += std::string("@SET ") + char('A' + i % 26) + " = \"g\"\n";
    return body;
}

std::string many_options(int count) {
    std::string body;
    // Every entry gets its own number, starting at 0, so a count of 601 goes wrong by the number
    // of entries and not by repetition.
    for (int i = 0; i < count; ++i) body += "@OPTION " + std::to_string(i) + " = \"o\"\n";
    return body;
}

TEST(SelectionBlocks, Errors) {
    // Three lengths just past a limit: 77 for a group description in single choice, 74 with check
    // boxes and 72 for an option. LongestDescriptionsThatFit covers the same three limits from the
    // accepted side with 76, 73 and 71.
    std::string long77(77, 'x'), long74(74, 'x'), long72(72, 'x');
    struct Case {
        std::string body;
        std::string report;
    } cases[] = {
        {"@GETGROUPS\n@SET 1 = \"x\"\n@ENDGROUPS\n", "\"a group designation letter\" expected but not found"},
        {"@GETGROUPS\n" + many_groups(27) + "@ENDGROUPS\n", "only 26 groups are allowed"},
        {"@GETOPTION\n" + many_options(601) + "@ENDOPTION\n", "Too many options in one @GetOption block; limit is 600"},
        {"@GETOPTION\n@OPTION 65536 = \"x\"\n@ENDOPTION\n",
         "65536 is too high for @Option -- number may be at most 65535"},
        {"@GETOPTION\n@OPTION -1 = \"x\"\n@ENDOPTION\n", "-1 is too low for @Option -- number must be at least 0"},
        {"@GETGROUPS\n@SET A = \"" + long77 + "\"\n@ENDGROUPS\n", "string too long"},
        {"@GETGROUPS\n@CHECKBOX\n@SET A = \"" + long74 + "\"\n@ENDGROUPS\n", "string too long"},
        {"@GETOPTION\n@OPTION 1 = \"" + long77 + "\"\n@ENDOPTION\n", "string too long"},
        {"@GETOPTION\n@OPTION 1 = \"" + long72 + "\"\n@ENDOPTION\n", "@OPTION string too long"},
        {"@GETGROUPS\nNothing to choose.\n@ENDGROUPS\n", "\"@SET\" expected but not found"},
        {"@GETOPTION\n@ENDOPTION\n", "\"@OPTION\" expected but not found"},
        {"@GETGROUPS\n@SET A = \"a\"\n", "\"end of file\" was not expected"},
        {"@GETOPTION\n@OPTION 1 = \"a\"\n", "\"end of file\" was not expected"},
        {"@GETGROUPS\n@SET A = \"a\"\n@ENDOPTION\n", "\"@ENDOPTION\" was not expected"},
        {"@GETOPTION\n@SET A = \"a\"\n@ENDOPTION\n", "\"@SET\" was not expected"},
    };
    for (const auto& c : cases) {
        QuestionRun r(c.body);
        // Only the start of the script is printed on failure, since the body with 601 options
        // would flood the output.
        EXPECT_EQ(r.compile(), 0) << c.body.substr(0, 60);
        EXPECT_TRUE(contains(r.report(), c.report)) << r.report();
    }
}

TEST(SelectionBlocks, LongestDescriptionsThatFit) {
    // 76 characters in single choice and 73 with check boxes are accepted for groups (with
    // the width warning); options take 71 characters.
    std::string body = "@GETGROUPS\n@SET A = \"" + std::string(76, 'a') + "\"\n@ENDGROUPS\n@GETGROUPS\n@CHECKBOX\n" +
                       "@SET B = \"" + std::string(73, 'b') + "\"\n@ENDGROUPS\n@GETOPTION\n@OPTION 5 = \"" +
                       std::string(71, 'o') + "\"\n@ENDOPTION\n";
    // The first x dismisses the width warning for A and ENTER chooses A. The second x dismisses
    // the warning for B, SPACE marks B and ENTER accepts. The last ENTER takes option 5, whose 71
    // characters raise no warning that needs a key.
    QuestionRun r(body, "x ENTER x SPACE ENTER ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(r.groups(), "AB");
    EXPECT_EQ(r.options(), std::vector<int>{5});
}

}  // namespace
}  // namespace kaplore

namespace kaplore {
namespace {

// Blocks still held under one of the question's purpose tags.
int held(const testing::QuestionRun& r, std::initializer_list<std::string> tags) {
    int n = 0;
    // Records without an address or a tag are passed over first, because comparing a string with a
    // null tag is not allowed.
    for (const auto& record : r.run->mem->records())
        if (record.address && record.tag)
            for (const auto& tag : tags) n += tag == record.tag;
    return n;
}

TEST(OptionBlock, SixHundredEntriesAreTheLimitAndTheirStorageIsReleased) {
    std::string body = "@GETOPTION\n";
    // The numbers run from 0 to 599, so the last entry carries 599 and its text names its position
    // in the list.
    for (int i = 0; i < 600; ++i) body += "@OPTION " + std::to_string(i) + " = \"Option " + std::to_string(i) + "\"\n";
    body += "@ENDOPTION\n";
    QuestionRun r(body, "END ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    EXPECT_EQ(r.options(), std::vector<int>{599});
    // The chosen option itself stays allocated but is not counted, as its node carries a
    // set_option tag. The run object must still exist here, because the records belong to its
    // allocator.
    EXPECT_EQ(held(r, {"get_option 1", "get_option 2", "get_options"}), 0);
    // Rows 5 to 17 show the last thirteen entries.
    EXPECT_TRUE(contains(region(r.screens().at(1), 17, 0, 17, 79), "Option 599"));
    // After End the last row holds 599, and twelve rows higher is 599 - 12 = 587.
    EXPECT_TRUE(contains(region(r.screens().at(1), 5, 0, 5, 79), "Option 587"));
}

TEST(GroupBlock, EntryStorageIsReleasedAfterTheMenu) {
    QuestionRun r(two_groups, "ENTER");
    EXPECT_EQ(r.compile(), -1) << r.report();
    // The list of selected groups outlives the menu under a tag of its own, so only the entries
    // read by the block are counted here.
    EXPECT_EQ(held(r, {"get_groups"}), 0);
}

}  // namespace
}  // namespace kaplore
