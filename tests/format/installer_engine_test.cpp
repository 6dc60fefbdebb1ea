// The engine as the installer owns it: buffers from the run's tracked allocator.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "mem/allocator.hpp"
#include "format/press.hpp"
#include "run/run.hpp"
#include "support/machine_fixture.hpp"

namespace kaplore::format {
namespace {

std::multiset<std::string> live_tags(const mem::Allocator& allocator) {
    // A multiset, so two live blocks under one tag count as 2 and fail the test for exactly one.
    // Records without an address or a tag are left out.
    std::multiset<std::string> tags;
    for (const auto& r : allocator.records())
        if (r.address && r.tag) tags.insert(r.tag);
    return tags;
}

TEST(InstallerEngine, SetUpAndReleaseThroughTheTrackedAllocator) {
    kaplore::testing::TestMachine tm;
    std::ostringstream out, err;
    run::Run run(*tm.machine, out, err);
    PressCall call;
    call.mode = mode::set_up | mode::decompress;
    call.bias = 100;
    ASSERT_EQ(run.press->press(call), 0);
    auto tags = live_tags(*run.mem);
    for (const char* tag : {"press 1", "press 3", "huf 2", "huf 3", "huf 4", "huf 5", "huf 7", "huf 10"})
        EXPECT_EQ(tags.count(tag), 1u) << tag;
    // The set-up asked for decompression only, and this buffer must not be there then.
    EXPECT_EQ(tags.count("press 2"), 0u);
    call.mode = mode::release;
    // Release must give back every tagged buffer, so no live tag may be left.
    EXPECT_EQ(run.press->press(call), 0);
    EXPECT_TRUE(live_tags(*run.mem).empty());
}

}  // namespace
}  // namespace kaplore::format
