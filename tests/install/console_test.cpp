// End to end: what the program writes to its standard output and standard error reaches the
// DOS screen at the cursor, and nothing of it is left for the host's streams.
#include <gtest/gtest.h>

#include "install/engine_fixture.hpp"
#include "support/text.hpp"

namespace kaplore::engine_test {
namespace {

using kaplore::testing::contains;

struct ShortOfMemory {
    uint32_t budget;
    int code;
    std::vector<std::string> shown;  // on the screen the run waits on or ends with
};

TEST(Console, TheAllocatorsReportsAppearOnTheScreen) {
    const std::vector<ShortOfMemory> cases = {
        // The engine's input buffer does not fit: the report waits for a key, then the run ends.
        {40000, 0, {"FATAL ERROR: Out of memory in s_calloc, caller: press 1", "Press any key to continue ..."}},
        // Not even the allocator's own table fits.
        {16 * 1024 - 1, 1, {"FATAL ERROR:s_calloc:init_blocks"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        Distribution d;
        d.write(d.disk(1) / "A.TXT", "a");
        Outcome o = d.run(project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@FILE A.TXT\n@ENDDISK\n", "ENTER",
                          [&c](dos::MachineConfig& config) { config.memory_budget = c.budget; });
        EXPECT_EQ(o.code, c.code) << o.transcript;
        for (const auto& text : c.shown) EXPECT_TRUE(contains(o.transcript, text)) << text << "\n" << o.transcript;
        EXPECT_EQ(o.out + o.err, "");
    }
}

}  // namespace
}  // namespace kaplore::engine_test
