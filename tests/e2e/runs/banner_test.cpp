/*
 * Checks what the programs print about themselves. The banner cases call installer_main in this
 * process on a fresh test machine and look at its two streams and its video, while the revision
 * check starts the built programs through a shell. Only that second check needs KAPLORE_BIN, so
 * the banner cases run without it.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "installer/installer_main.hpp"
#include "run/build_stamp.hpp"
#include "run/run.hpp"
#include "support/machine_fixture.hpp"
#include "support/process.hpp"

namespace kaplore {
namespace {

struct BannerCase {
    std::vector<std::string> args;
};

class BannerTest : public ::testing::TestWithParam<BannerCase> {};

TEST_P(BannerTest, PrintsBannerAndLeavesTheScreenAlone) {
    testing::TestMachine tm;
    // An unchanged generation after the run shows that the banner went to the stream and not to
    // the machine's screen.
    auto before = tm.machine->video().generation();
    std::ostringstream out, err;
    int code = installer::installer_main(*tm.machine, GetParam().args, out, err);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(tm.machine->video().generation(), before);
    std::string text = out.str();
    // Searching backwards from position 0 can match only at the start, so the banner must be the
    // very first output.
    EXPECT_EQ(text.rfind("KAPLORE Ver 3.20.09\n", 0), 0u);
    EXPECT_NE(text.find("Version Created:   "), std::string::npos);
    EXPECT_NE(text.find("       Switches:\n"), std::string::npos);
    // The newline on both sides makes each name stand alone on its line, after exactly 19 spaces.
    for (const char* name : {"FLASHING", "FREE", "MAX_OPTIONS", "NDEBUG", "NO_BANNER", "STRICT"})
        EXPECT_NE(text.find("\n" + std::string(19, ' ') + name + "\n"), std::string::npos) << name;
    EXPECT_TRUE(err.str().empty());
}

INSTANTIATE_TEST_SUITE_P(Arguments, BannerTest,
                         ::testing::Values(BannerCase{{"A:\\KAPLORE.EXE", "-v"}}, BannerCase{{"A:\\KAPLORE.EXE", "-V"}},
                                           BannerCase{{"A:\\KAPLORE.EXE", "-v", "MONO"}}));

// Both programs name the revision they were built from.
TEST(Version, BothProgramsPrintTheirRevision) {
    const char* kaplore = std::getenv("KAPLORE_BIN");
    if (!kaplore) GTEST_SKIP() << "KAPLORE_BIN is not set (run under ctest)";
    std::string kaplib = std::string(KAPLORE_BINARY_DIR) + "/kaplib";
    std::string revision = std::string(" (") + run::build_revision + ")\n";
    EXPECT_EQ(testing::run_output(testing::shell_quoted(kaplore) + " --version"), "kaplore 3.20.09" + revision);
    EXPECT_EQ(testing::run_output(testing::shell_quoted(kaplib) + " --version"), "kaplib 3.20.09" + revision);
}

}  // namespace
}  // namespace kaplore
