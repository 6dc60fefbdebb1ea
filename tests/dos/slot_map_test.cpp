// The journal's map of image blocks to its slots: a block keeps the slot it got first, new
// blocks take the next slot, and blocks that are neighbours in both files make one run.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "dos/image_journal.hpp"

namespace kaplore::dos::testing {
namespace {

std::vector<SlotMap::Run> runs_of(const SlotMap& map) {
    std::vector<SlotMap::Run> runs;
    for (const auto& [first, run] : map.runs()) runs.push_back(run);
    return runs;
}

TEST(SlotMap, BlocksKeepTheirSlotsAndNeighboursInBothFilesMakeOneRun) {
    SlotMap map;
    for (uint64_t block = 100; block < 110; ++block) EXPECT_EQ(map.take(block), block - 100);  // a file
    EXPECT_EQ(map.take(3), 10u);    // a directory sector
    EXPECT_EQ(map.take(105), 5u);   // written again: the same slot
    EXPECT_EQ(map.take(110), 11u);  // next to the file in the image, not in the journal
    EXPECT_EQ(map.take(4), 12u);    // next to 3 in the image, not in the journal
    EXPECT_EQ(map.take(5), 13u);    // next to 4 in both
    EXPECT_EQ(map.take(2), 14u);    // before a run: one of its own
    EXPECT_EQ(map.size(), 15u);
    const struct {
        uint64_t block, slot, count;
    } expected[] = {{2, 14, 1}, {3, 10, 1}, {4, 12, 2}, {100, 0, 10}, {110, 11, 1}};
    auto runs = runs_of(map);
    ASSERT_EQ(runs.size(), std::size(expected));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].block, expected[i].block) << i;
        EXPECT_EQ(runs[i].slot, expected[i].slot) << i;
        EXPECT_EQ(runs[i].count, expected[i].count) << i;
    }
    ASSERT_NE(map.holding(109), nullptr);
    EXPECT_EQ(map.holding(109)->block, 100u);
    EXPECT_EQ(map.holding(111), nullptr);
    EXPECT_EQ(map.next_held(6, 1000), 100u);
    EXPECT_EQ(map.next_held(110, 1000), 1000u);
}

TEST(SlotMap, ASealedIndexIsTakenSlotBySlotAndABlockTwiceIsRefused) {
    SlotMap map;
    EXPECT_TRUE(map.add(7, 0));
    EXPECT_TRUE(map.add(8, 1));
    EXPECT_FALSE(map.add(8, 2));  // a damaged index names a block twice
    EXPECT_FALSE(map.add(9, 5));  // or skips a slot
    EXPECT_TRUE(map.add(1, 2));
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(runs_of(map).size(), 2u);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.holding(7), nullptr);
}

}  // namespace
}  // namespace kaplore::dos::testing
