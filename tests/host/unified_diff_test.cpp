// The unified diff of the plan listing against diff -u, the tool people read these with:
// the same hunks (headers aside) for insertions, removals, changes, hunks far apart and
// merged, new and emptied files, and CR LF texts compared by their lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "host/unified_diff.hpp"
#include "support/machine_fixture.hpp"
#include "support/process.hpp"

namespace kaplore::host {
namespace {

// Each row of the first test gives the same two texts to unified_diff and to the installed diff
// program, and both results lose their two header lines before they are compared, since the tool's
// headers name temporary files. The texts are built from numbered lines, so a row can state its
// edit as ranges. The carriage-return test compares with literal text instead and needs no tool.
std::string numbered(int from, int to, const std::string& prefix = "line ") {
    std::string text;
    for (int i = from; i <= to; ++i) text += prefix + std::to_string(i) + "\n";
    return text;
}

// What diff -u prints after its two header lines.
std::string tool_hunks(const std::string& before, const std::string& after) {
    testing::TempDir dir;
    std::ofstream(dir.path() / "a", std::ios::binary) << before;
    std::ofstream(dir.path() / "b", std::ios::binary) << after;
    std::string out = testing::run_output("diff -u " + testing::shell_quoted((dir.path() / "a").string()) + " " +
                                          testing::shell_quoted((dir.path() / "b").string()));
    // Equal texts make diff print nothing, so the loop also stops on empty output.
    for (int header = 0; header < 2 && !out.empty(); ++header) out.erase(0, out.find('\n') + 1);
    return out;
}

std::string our_hunks(const std::string& before, const std::string& after) {
    std::string out = unified_diff(before, after, "a", "b");
    // Equal texts must give no output at all, not even headers, and so have nothing to cut off.
    if (out.empty()) return out;
    EXPECT_EQ(out.rfind("--- a\n+++ b\n", 0), 0u) << out;
    // The two header lines with the labels a and b are 6 characters each, newline included; longer
    // labels would need another number.
    return out.substr(12);
}

TEST(UnifiedDiff, GivesTheHunksDiffGives) {
    if (std::system("command -v diff >/dev/null") != 0) GTEST_SKIP() << "needs diff (diffutils)";
    struct Case {
        const char* name;
        std::string before, after;
    };
    const Case cases[] = {
        {"equal", numbered(1, 5), numbered(1, 5)},
        {"insert at start", numbered(1, 5), "new\n" + numbered(1, 5)},
        {"append", numbered(1, 5), numbered(1, 5) + "new\n"},
        {"remove in the middle", numbered(1, 9), numbered(1, 4) + numbered(6, 9)},
        {"change one line", numbered(1, 9), numbered(1, 4) + "changed\n" + numbered(6, 9)},
        {"two hunks far apart", numbered(1, 30), "first\n" + numbered(2, 29) + "last\n"},
        {"changes close enough to merge", numbered(1, 20),
         numbered(1, 5) + "x\n" + numbered(7, 11) + "y\n" + numbered(13, 20)},
        {"new file", "", numbered(1, 3)},
        {"emptied file", numbered(1, 3), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(our_hunks(c.before, c.after), tool_hunks(c.before, c.after)) << c.name;
}

TEST(UnifiedDiff, ComparesLinesWithoutTheirCarriageReturns) {
    std::string diff = unified_diff("@ECHO OFF\r\nPATH=C:\\DOS\r\n", "@ECHO OFF\r\nPATH=C:\\DOS;C:\\APP\r\n",
                                    "C:\\AUTOEXEC.BAT (before)", "C:\\AUTOEXEC.BAT (after)");
    EXPECT_EQ(diff,
              "--- C:\\AUTOEXEC.BAT (before)\n+++ C:\\AUTOEXEC.BAT (after)\n@@ -1,2 +1,2 @@\n @ECHO OFF\n"
              "-PATH=C:\\DOS\n+PATH=C:\\DOS;C:\\APP\n");
    // Texts that differ in nothing but their line ends count as equal.
    EXPECT_EQ(unified_diff("A\r\nB\r\n", "A\nB\n", "a", "b"), "");
}

}  // namespace
}  // namespace kaplore::host
