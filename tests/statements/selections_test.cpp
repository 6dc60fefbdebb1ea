// The selection sets: group letters and option numbers under the four modes, and the
// membership tests the plan reads.
#include <gtest/gtest.h>

#include "mem/allocator.hpp"
#include "question_support.hpp"
#include "script/context.hpp"
#include "script/selections.hpp"

namespace kaplore {
namespace {

using namespace script;
using testing::QuestionRun;

// The tests call the selection functions directly and never compile a script. r has to stay the
// first member: run, ctx and the block count are initialised from it in order of declaration. The
// count is the baseline for checking that everything has been released.
struct Selections : ::testing::Test {
    QuestionRun r{""};
    run::Run& run = *r.run;
    ScriptContext& ctx = *r.run->ctx;
    std::size_t blocks_before = run.mem->live_blocks();
};

TEST_F(Selections, GroupsKeepOrderAndTheLastLetterFillsAFreedPlace) {
    // The final b is folded to B, which is already present, so it adds nothing.
    for (char c : std::string("BEDb")) f_setgroups(run, ctx, c, select_on);
    EXPECT_STREQ(ctx.groups.get(), "BED");
    // The last letter, D, moves into the place of B. The result is DE, not ED.
    f_setgroups(run, ctx, 'B', select_off);
    EXPECT_STREQ(ctx.groups.get(), "DE");
    f_setgroups(run, ctx, 'e', select_off);  // the last letter: the text is shortened
    EXPECT_STREQ(ctx.groups.get(), "D");
    f_setgroups(run, ctx, 'X', select_off);  // absent: nothing changes
    EXPECT_STREQ(ctx.groups.get(), "D");
    f_setgroups(run, ctx, 'D', select_off);  // the only letter: the text is released
    EXPECT_FALSE(ctx.groups);
    EXPECT_EQ(run.mem->live_blocks(), blocks_before);
}

TEST_F(Selections, GroupTestsIgnoreCaseAndOrder) {
    f_setgroups(run, ctx, 'c', select_on);
    f_setgroups(run, ctx, 'A', select_on);
    struct Case {
        int letter;
        int expected;
    } cases[] = {{'A', 1}, {'a', 1}, {'C', 1}, {'c', 1}, {'B', 0}, {0, 0}};
    // Letter 0 must test as absent, although the text itself ends in a NUL that a careless search
    // would match.
    for (auto c : cases) {
        EXPECT_EQ(f_setgroups(run, ctx, c.letter, select_test), c.expected) << char(c.letter);
        EXPECT_EQ(group_selected(ctx, c.letter), c.expected == 1) << char(c.letter);
    }
    EXPECT_TRUE(any_group_selected(ctx, "XYC"));
    EXPECT_TRUE(any_group_selected(ctx, "ab"));
    EXPECT_FALSE(any_group_selected(ctx, "BD"));
    EXPECT_FALSE(any_group_selected(ctx, ""));
    // Clearing drops the whole text, C included, whatever letter is passed.
    EXPECT_EQ(f_setgroups(run, ctx, 'A', select_clear), 0);
    EXPECT_FALSE(ctx.groups);
    EXPECT_FALSE(group_selected(ctx, 'A'));
}

TEST_F(Selections, GroupTextHoldsAtMostTwentySixCharacters) {
    // The 26 capitals fill the text completely, so the next new character finds no place.
    for (int c = 'A'; c <= 'Z'; ++c) f_setgroups(run, ctx, c, select_on);
    f_setgroups(run, ctx, '1', select_on);  // no room is left: not recorded, nothing overrun
    EXPECT_STREQ(ctx.groups.get(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(f_setgroups(run, ctx, '1', select_test), 0);
    f_setgroups(run, ctx, 0, select_on);  // a NUL letter is never recorded
    EXPECT_EQ(std::string(ctx.groups.get()).size(), 26u);
    f_setgroups(run, ctx, 0, select_clear);
    EXPECT_EQ(run.mem->live_blocks(), blocks_before);
}

TEST_F(Selections, OptionsNewestFirstAndRemovalKeepsTheOrder) {
    // The second 7 is ignored and does not move to the front. The list grows as 0, then 7 0, then
    // 65535 7 0, and 12 goes in front last.
    for (uint16_t n : {0, 7, 65535, 7, 12}) set_option(run, ctx, n, select_on);
    EXPECT_EQ(r.options(), (std::vector<int>{12, 65535, 7, 0}));
    set_option(run, ctx, 65535, select_off);  // a node with a successor
    EXPECT_EQ(r.options(), (std::vector<int>{12, 7, 0}));
    set_option(run, ctx, 0, select_off);  // the last node
    EXPECT_EQ(r.options(), (std::vector<int>{12, 7}));
    set_option(run, ctx, 99, select_off);
    EXPECT_EQ(r.options(), (std::vector<int>{12, 7}));
    EXPECT_EQ(set_option(run, ctx, 7, select_test), 1);
    EXPECT_EQ(set_option(run, ctx, 0, select_test), 0);
    EXPECT_TRUE(option_selected(ctx, 12));
    EXPECT_FALSE(option_selected(ctx, 0));
    // Option 0 is no longer in the list, yet clearing removes all the others, since the number
    // plays no part in this mode.
    EXPECT_EQ(set_option(run, ctx, 0, select_clear), 0);
    EXPECT_FALSE(ctx.options);
    EXPECT_EQ(run.mem->live_blocks(), blocks_before);
}

// The tags are how the tests of the question blocks tell a lasting selection from the temporary
// storage of a menu.
TEST_F(Selections, BlocksCarryTheirPurposeTags) {
    f_setgroups(run, ctx, 'A', select_on);
    set_option(run, ctx, 3, select_on);
    int tagged = 0;
    for (const auto& record : run.mem->records()) {
        if (!record.address || !record.tag) continue;
        std::string tag = record.tag;
        tagged += tag == "f_setgroups: allocating new group list" || tag == "set_option: allocating new option";
    }
    // One letter and one option give exactly one block each.
    EXPECT_EQ(tagged, 2);
}

}  // namespace
}  // namespace kaplore
