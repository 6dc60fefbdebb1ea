/*
 * Checks records that own their memory through the allocator: what they are charged, how an entry
 * holds its output name and how a long chain is released. Ownership passes by move, so letting go
 * of the outermost owner must free all that hangs from it. The allocator's count of live blocks
 * and the machine's available memory show whether anything was left or released twice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "dos/memory.hpp"
#include "mem/record.hpp"
#include "run/run.hpp"
#include "script/plan.hpp"
#include "support/machine_fixture.hpp"

namespace kaplore {
namespace {

struct RecordTest : ::testing::Test {
    testing::TestMachine tm{"X"};
    std::ostringstream out, err;
    run::Run run{*tm.machine, out, err};
    mem::Allocator& mem = *run.mem;
};

// A record is charged its named figure, not its host size, and gives back what it took.
TEST_F(RecordTest, PlanRecordsAreChargedTheirNamedFigures) {
    mem.init_blocks();  // the table's own charge comes first
    auto before = tm.machine->memory().available();
    {
        script::EntryPtr entry = script::new_entry(mem, "get_file");
        script::DiskPtr disk = script::new_disk(mem, "get_disk disk");
        // The table was empty, so the two records take places 0 and 1 in order of creation. The
        // charge is converted to the signed 16-bit type before the comparison.
        EXPECT_EQ(mem.records()[0].size, int16_t(script::file_entry_charge));
        EXPECT_STREQ(mem.records()[0].tag, "get_file");
        EXPECT_EQ(mem.records()[1].size, int16_t(script::disk_def_charge));
        EXPECT_EQ(tm.machine->memory().available(), before - script::file_entry_charge - script::disk_def_charge);
        entry->name = script::OwnedText::copy(mem, "README.TXT");
        entry->set_out_name(script::OwnedText::copy(mem, "DOCS\\README.TXT"));
        // The disk now owns the entry, and the entry its two names. That makes four live blocks,
        // all released when disk goes out of scope.
        disk->files = std::move(entry);
        EXPECT_EQ(mem.live_blocks(), 4u);
    }
    EXPECT_EQ(mem.live_blocks(), 0u);
    EXPECT_EQ(tm.machine->memory().available(), before);
}

TEST_F(RecordTest, OutputNameIsNoneTheSourceNameOrItsOwn) {
    script::EntryPtr entry = script::new_entry(mem, "get_file");
    entry->name = script::OwnedText::copy(mem, "A.EXE");
    EXPECT_EQ(entry->out_name(), nullptr);
    entry->set_out_name_to_name();
    // The same pointer, not an equal text: the output name borrows the source name and takes no
    // block of its own.
    EXPECT_EQ(entry->out_name(), entry->name.get());
    EXPECT_FALSE(entry->out_name_is_own());
    entry->set_out_name(script::OwnedText::copy(mem, "B.EXE"));
    EXPECT_STREQ(entry->out_name(), "B.EXE");
    EXPECT_TRUE(entry->out_name_is_own());
    entry->set_out_name_to_name();  // the own text goes back
    // The entry and its source name remain; the block of "B.EXE" has been released.
    EXPECT_EQ(mem.live_blocks(), 2u);
}

// Counts how deep releases nest: a chain released by recursion nests as deep as it is long.
struct Link {
    static inline int depth = 0, deepest = 0;
    mem::Owned<Link> next;
    // depth counts the destructors now running and deepest keeps the maximum, so the nesting can
    // be read after the chain is gone.
    ~Link() {
        deepest = std::max(deepest, ++depth);
        mem::release_chain(next, &Link::next);
        --depth;
    }
};

TEST_F(RecordTest, ChainIsReleasedLinkByLink) {
    mem::Owned<Link> head;
    for (int i = 0; i < 1000; ++i) {
        mem::Owned<Link> link = mem::make_owned<Link>(mem, 1, "link");
        // Each new link takes the old head as its next, so the chain grows at the front and head
        // owns all 1000 links.
        link->next = std::move(head);
        head = std::move(link);
    }
    EXPECT_EQ(mem.live_blocks(), 1000u);
    Link::deepest = 0;
    head.reset();
    EXPECT_EQ(mem.live_blocks(), 0u);
    // The head's destructor counts 1 and a link released from within it counts 2. Recursive
    // release would reach 1000 here and could exhaust the stack on a longer chain.
    EXPECT_LE(Link::deepest, 2);
}

}  // namespace
}  // namespace kaplore
