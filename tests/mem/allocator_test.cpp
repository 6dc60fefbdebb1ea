/*
 * Drives the allocator through a whole run on a test machine and checks what it leaves behind in
 * its record table, in the machine's memory budget and in the text on the error stream. An
 * allocation fills a record with address, size and tag, and a release empties it and gives the
 * bytes back. Fatal cases end the run by throwing RunEnded, which the fixture turns into an exit
 * code. The table is created by the first allocation or by init_blocks, and its own size comes out
 * of the same budget, so tests that compare budgets must create it first.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "dos/memory.hpp"
#include "mem/allocator.hpp"
#include "run/run.hpp"
#include "support/machine_fixture.hpp"

namespace kaplore {
namespace {

// Members are built in this order and destroyed in reverse: the run needs the machine and both
// streams for as long as it lives, and mem refers to the allocator the run owns.
struct AllocatorTest : ::testing::Test {
    testing::TestMachine tm{"X"};  // one key for the message waits
    std::ostringstream out, err;
    run::Run run{*tm.machine, out, err};
    mem::Allocator& mem = *run.mem;

    // Returns the exit code carried by RunEnded. An action that returns normally is recorded as a
    // failure and gives -1, which matches none of the codes expected here.
    int exit_code_of(const std::function<void()>& action) {
        try {
            action();
        } catch (const run::RunEnded& end) {
            return end.exit_code;
        }
        ADD_FAILURE() << "the run did not end";
        return -1;
    }
};

TEST_F(AllocatorTest, FirstAllocationCreatesAndClearsTheTable) {
    EXPECT_FALSE(mem.initialised());
    void* block = mem.s_calloc(600, 4, "get_file");
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(mem.initialised());
    ASSERT_EQ(mem.records().size(), mem::Allocator::initial_records);
    EXPECT_EQ(mem.records()[0].address, block);
    // 600 elements of 4 bytes make 2400.
    EXPECT_EQ(mem.records()[0].size, 2400);
    EXPECT_STREQ(mem.records()[0].tag, "get_file");
    // An unused record has a null address and size -1, so it can't be taken for a block of size 0.
    EXPECT_EQ(mem.records()[1].address, nullptr);
    EXPECT_EQ(mem.records()[1].size, -1);
    // Zero-filled.
    auto* bytes = static_cast<unsigned char*>(block);
    for (int i = 0; i < 2400; ++i) ASSERT_EQ(bytes[i], 0);
    // s_free takes the address of the caller's pointer and sets it to null, which is how a second
    // release through it can be noticed.
    mem.s_free(&block);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(mem.live_blocks(), 0u);
}

TEST_F(AllocatorTest, ReleasedRecordIsReusedLowestFirst) {
    void* a = mem.s_calloc(1, 10, "a");
    void* b = mem.s_calloc(1, 10, "b");
    mem.s_free(&a);
    // a held record 0 and b holds record 1, so c must land in the emptied record 0 and leave b's
    // alone.
    void* c = mem.s_calloc(1, 10, "c");
    EXPECT_STREQ(mem.records()[0].tag, "c");
    EXPECT_EQ(mem.records()[1].address, b);
    mem.s_free(&b);
    mem.s_free(&c);
}

TEST_F(AllocatorTest, StrdupOfEmptyTextIsOneBytePermanentBlock) {
    char* copy = mem.s_strdup("");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], '\0');
    // Only the terminating zero is stored.
    EXPECT_EQ(mem.records()[0].size, 1);
    EXPECT_STREQ(mem.records()[0].tag, "permanent");
    mem.s_free(&copy);
}

TEST_F(AllocatorTest, ShortageWithNullTagReturnsNullSilently) {
    auto budget = tm.machine->memory().available();
    // The request is just over the budget: with 500000 bytes available, 500000 / 60000 + 1 is 9,
    // and 9 blocks of 60000 are 540000. Both factors must fit in 16 bits.
    EXPECT_EQ(mem.s_calloc(uint16_t(60000), uint16_t(budget / 60000 + 1), nullptr), nullptr);
    EXPECT_TRUE(err.str().empty());
}

TEST_F(AllocatorTest, ShortageWithTagIsFatalThroughOrderlyExit) {
    // The shortage path ends with the code already set in the run, so an unusual value shows that
    // it is passed on.
    run.exit_code = 3;
    auto budget = tm.machine->memory().available();
    int code = exit_code_of([&] { mem.s_calloc(uint16_t(60000), uint16_t(budget / 60000 + 1), "huf 2"); });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(err.str(), "FATAL ERROR: Out of memory in s_calloc, caller: huf 2\nPress any key to continue ...");
}

TEST_F(AllocatorTest, SecondReleaseThroughSamePointerEndsWith255) {
    void* block = mem.s_calloc(1, 8, "x");
    mem.s_free(&block);
    // The first release made block null, so this one is caught by the null pointer and reports the
    // file and line it was given.
    int code = exit_code_of([&] { mem.s_free(&block, "list.c", 12); });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(err.str(), "File: list.c   Line: 12\nAttempt to free unallocated memoryPress any key to continue ...");
}

TEST_F(AllocatorTest, ReleaseOfForeignBlockEndsWith1) {
    mem.s_calloc(1, 8, "x");
    int foreign = 0;
    // A stack address is in no record. Unlike a good release, the failed one leaves the caller's
    // pointer as it was.
    void* pointer = &foreign;
    int code = exit_code_of([&] { mem.s_free(&pointer); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err.str(),
              "\nFATAL INTERNAL MEMORY ERROR\nWas not allocated by smart_calloc()\nPress any key to exit ...");
    EXPECT_EQ(pointer, &foreign);
}

TEST_F(AllocatorTest, FullTableGrowsAndEveryBlockStaysReleasable) {
    std::vector<void*> blocks;
    // Five blocks more than the table first holds, so it has to grow while all the earlier records
    // are in use.
    for (std::size_t i = 0; i < mem::Allocator::initial_records + 5; ++i)
        blocks.push_back(mem.s_calloc(1, 4, "insert_var"));
    EXPECT_EQ(mem.live_blocks(), blocks.size());
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) mem.s_free(&*it);
    EXPECT_EQ(mem.live_blocks(), 0u);
    EXPECT_TRUE(err.str().empty());
}

TEST_F(AllocatorTest, BlocksReturnTheirBytesToTheBudget) {
    auto start = tm.machine->memory().available();
    mem.init_blocks();
    auto before = tm.machine->memory().available();
    EXPECT_EQ(before, start - mem::Allocator::table_bytes);  // the table itself, 1024 records of 16 bytes
    void* block = mem.s_calloc(100, 10, "x");
    // 100 elements of 10 bytes cost exactly 1000; no overhead per block is charged.
    EXPECT_EQ(tm.machine->memory().available(), before - 1000);
    mem.s_free(&block);
    EXPECT_EQ(tm.machine->memory().available(), before);
}

TEST_F(AllocatorTest, ListingShowsTextBlocksOnly) {
    char* path = mem.s_strdup("C:\\GAMES");
    auto* empty = static_cast<char*>(mem.s_calloc(1, 4, "empty"));
    // Of the three blocks, this one gets a byte above ASCII after its 'A' and so is not shown as
    // text, while the empty one has nothing to show. Both are still listed by address.
    auto* graphic = static_cast<char*>(mem.s_calloc(1, 4, "graphic"));
    graphic[0] = 'A';
    graphic[1] = char(0xB3);
    std::string listing = mem.s_report_blocks();
    EXPECT_EQ(listing.rfind("The following blocks are still allocated:\n", 0), 0u);
    EXPECT_NE(listing.find("  Pointer points to \"C:\\GAMES\"\n  Context for block's use: \"permanent\"\n"),
              std::string::npos);
    EXPECT_EQ(listing.find("Pointer points to \"A"), std::string::npos);
    // This counts capital B's, so it holds only while the path and tags above contain none.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), 'B'), 3);  // three "Block pointer" lines
    mem.s_free(&path);
    mem.s_free(&empty);
    mem.s_free(&graphic);
}

TEST_F(AllocatorTest, BlockHolderReleasesOnce) {
    {
        mem::Block<int> numbers(mem, 16, "list");
        ASSERT_TRUE(numbers);
        numbers[3] = 7;
        // Ownership moves with the holder: numbers becomes empty and the block is still counted
        // once. At the end of the scope only moved has something to release.
        mem::Block<int> moved = std::move(numbers);
        EXPECT_FALSE(numbers);
        EXPECT_EQ(moved[3], 7);
        EXPECT_EQ(mem.live_blocks(), 1u);
    }
    EXPECT_EQ(mem.live_blocks(), 0u);
}

}  // namespace
}  // namespace kaplore
