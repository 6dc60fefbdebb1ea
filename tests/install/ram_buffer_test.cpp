/*
 * Drives RamBuffer directly, with no script run: its fill position on one side, its list of
 * pending file entries on the other. Entries are made from the run's allocator, whose records are
 * searched by address to tell whether an entry has been released. The fixture builds the machine
 * and the streams before the run, and the run before the allocator reference taken from it, so
 * that member order must stay.
 */
#include "install/ram_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "run/run.hpp"
#include "support/machine_fixture.hpp"

namespace kaplore {
namespace {

using install::RamBuffer;
using script::FileEntry;

struct RamBufferTest : ::testing::Test {
    testing::TestMachine tm{""};
    std::ostringstream out, err;
    run::Run run{*tm.machine, out, err};
    mem::Allocator& mem = *run.mem;
    RamBuffer ram;

    FileEntry* add(const char* tag) { return ram.add_pending(script::new_entry(mem, tag)); }
    // Compares addresses only and never reads the block, so it can be asked about an entry that is
    // already released.
    bool allocated(const void* block) const {
        const auto& records = mem.records();
        return std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.address == block; });
    }
    std::vector<const FileEntry*> pending() const {
        std::vector<const FileEntry*> list;
        for (const FileEntry* e = ram.pending(); e; e = e->next.get()) list.push_back(e);
        return list;
    }
};

TEST_F(RamBufferTest, PendingCopiesKeepTheirOrderAndOnlyTheFirstStartsTheBufferOver) {
    ram.allocate(mem, 1000);
    // These 300 bytes make the reset visible: without them end would equal start whether or not
    // the first copy moved it.
    ram.filled(300);
    FileEntry* first = add("copy 1");
    EXPECT_EQ(ram.end(), ram.start());  // the first copy's bytes start the buffer
    ram.filled(200);
    FileEntry* second = add("copy 2");
    FileEntry* third = add("copy 2");
    EXPECT_EQ(ram.end(), ram.start() + 200);
    EXPECT_EQ(pending(), (std::vector<const FileEntry*>{first, second, third}));
}

TEST_F(RamBufferTest, KeepingOneCopyReleasesTheOthersAndAnUnknownOneEmptiesTheList) {
    add("copy 1");
    FileEntry* kept = add("copy 2");
    FileEntry* last = add("copy 2");
    ram.keep_only(kept);
    EXPECT_EQ(pending(), std::vector<const FileEntry*>{kept});
    EXPECT_FALSE(allocated(last));
    ram.keep_only(last);  // no longer on the list
    EXPECT_EQ(ram.pending(), nullptr);
    EXPECT_FALSE(allocated(kept));
}

TEST_F(RamBufferTest, ARetiredCopyStaysAliveUntilTheNextCopyIsMade) {
    FileEntry* read_on = add("copy 1");
    ram.retire_pending();
    EXPECT_EQ(ram.pending(), nullptr);
    EXPECT_TRUE(allocated(read_on));  // its reader still looks at it
    ram.release_finished();
    EXPECT_FALSE(allocated(read_on));
}

TEST_F(RamBufferTest, TheBufferIsLowBelowATenthFree) {
    ram.allocate(mem, 1000);
    // 900 of 1000 bytes leave exactly a tenth, which is not yet low; one more byte leaves 99,
    // which is.
    ram.filled(900);
    EXPECT_FALSE(ram.low());
    ram.filled(1);
    EXPECT_TRUE(ram.low());
    ram.rewind();
    EXPECT_EQ(ram.room(), 1000u);
}

}  // namespace
}  // namespace kaplore
