// The context's records are charged their DOS sizes under their purpose tags, whatever their
// host layout, and give back every byte when released.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dos/machine.hpp"
#include "dos/memory.hpp"
#include "mem/allocator.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/selections.hpp"
#include "support/script_run.hpp"

namespace kaplore {
namespace {

using testing::ScriptRun;

// The charged size of each live block, by tag (every block of a tag has the same size here).
std::map<std::string, int> sizes_by_tag(const mem::Allocator& mem) {
    std::map<std::string, int> sizes;
    for (const mem::BlockRecord& record : mem.records())
        if (record.address && record.tag) sizes[record.tag] = record.size;
    return sizes;
}

TEST(ContextRecords, AreChargedTheirDosSizesUnderTheirTags) {
    ScriptRun r(std::string(testing::minimal_project) + R"(@DEFINEVARS
@INTEGER @N
@ENDVARS
@SETAUTOEXEC
@SETREPLACE("X", "1")
@SETAPPEND("Y", "C:\\Y;C:\\Z")
@ENDAUTOEXEC
@SETCONFIG
@FILES = 20
@ENDCONFIG
)");
    ASSERT_EQ(r.compile(), -1) << r.report();
    run::Run& run = *r.run;
    script::ScriptContext& ctx = *run.ctx;
    script::f_setgroups(run, ctx, 'B', script::select_on);
    script::set_option(run, ctx, 2, script::select_on);
    std::map<std::string, int> sizes = sizes_by_tag(*run.mem);
    const std::map<std::string, int> expected = {
        {"insert_var", 32},
        {"insert_var 2", 32},
        {"f_setgroups: allocating new group list", 27},
        {"set_option: allocating new option", 6},
        {"get_autoexec 1", 2456},
        {"get_config 1", 2048},
        {"get_autoexec: Allocating new variable for an @Set... command", 20},
        {"get_autoexec: Allocating new node for an @Set... command", 8},
        {"build_node_list: Allocating new variable for an @Set... command", 20},
        {"build_node_list: Allocating new node for an @Set... command", 8},
        {"build_node_list: Allocating another new node for an @Set... command", 8},
    };
    for (const auto& [tag, size] : expected) EXPECT_EQ(sizes[tag], size) << tag;

    auto before = run.machine.memory().available();
    script::f_setgroups(run, ctx, 0, script::select_clear);
    script::set_option(run, ctx, 0, script::select_clear);
    script::release_autoexec(ctx);
    script::release_config(ctx);
    // The records and the sets' texts with their NULs: "X", "1", "Y", "C:\Y" and "C:\Z".
    std::size_t texts = 2 + 2 + 2 + 5 + 5;
    EXPECT_EQ(run.machine.memory().available(), before + 27 + 6 + 2456 + 2048 + 2 * 20 + 3 * 8 + texts);
}

}  // namespace
}  // namespace kaplore
