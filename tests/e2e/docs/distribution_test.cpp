// docs/distribution.md's walk-through, run as a reader runs it: the product's files made at
// the sizes the guide's script states, its script written as KAPLORE.DAT, then every command of
// every `sh` block in order, with this build's kaplib and kaplore first on the PATH. Commands
// the guide marks as for a terminal are left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using testing::shell_quoted;

// The bodies of the blocks fenced as `language`, in order.
std::vector<std::string> fenced(const std::string& text, const std::string& language) {
    std::vector<std::string> blocks;
    std::istringstream lines(text);
    std::string line, block;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (!inside && line == "```" + language) {
            inside = true;
            block.clear();
        } else if (inside && line == "```") {
            inside = false;
            blocks.push_back(block);
        } else if (inside) {
            block += line + "\n";
        }
    }
    return blocks;
}

void write_random(const fs::path& path, std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = char(random());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(DistributionGuide, EveryCommandRuns) {
    if (!std::getenv("KAPLORE_BIN") || !fs::exists(KAPLORE_BINARY_DIR "/kaplib")) GTEST_SKIP() << "run under ctest";
    if (!fs::exists("/usr/share/consolefonts/default8x16.psf.gz"))
        GTEST_SKIP() << "the guide's pictures need the console font (Debian package console-data)";
    std::string guide = testing::read_host(fs::path(KAPLORE_SOURCE_DIR) / "docs" / "distribution.md");
    auto scripts = fenced(guide, "kaplore");
    auto commands = fenced(guide, "sh");
    ASSERT_EQ(scripts.size(), 1u);
    ASSERT_GE(commands.size(), 5u);
    testing::TempDir dir;
    std::ofstream(dir.path() / "KAPLORE.DAT", std::ios::binary) << scripts.front();
    // The sizes the guide's @SIZE lines state; the large file does not fit on one disk.
    write_random(dir.path() / "README.TXT", 2210, 1);
    write_random(dir.path() / "TINY.EXE", 81920, 2);
    write_random(dir.path() / "TINY.HLP", 30100, 3);
    write_random(dir.path() / "BIG.DAT", 2097152, 4);

    std::string body;
    for (const auto& block : commands) {
        std::istringstream lines(block);
        std::string line;
        while (std::getline(lines, line))
            if (line.find("# in a terminal") == std::string::npos) body += line + "\n";
    }
    fs::path kaplore_dir = fs::path(std::getenv("KAPLORE_BIN")).parent_path();
    std::string script = "set -e\nexport PATH=" + shell_quoted(kaplore_dir.string()) + ":" +
                         shell_quoted(KAPLORE_BINARY_DIR) + ":$PATH\ncd " + shell_quoted(dir.path().string()) + "\n" +
                         body;
    fs::path file = dir.path() / "walk.sh";
    std::ofstream(file) << script;
    std::string output =
        testing::run_output("bash " + shell_quoted(file.string()) + " </dev/null 2>&1; echo \"walk ended: $?\"");
    EXPECT_TRUE(testing::contains(output, "walk ended: 0")) << output;
    EXPECT_TRUE(testing::contains(output, "exit code 0")) << output;
    EXPECT_TRUE(fs::exists(dir.path() / "set" / "DISK2" / "FILES.LIB")) << "the large file was not split";
    EXPECT_TRUE(fs::exists(dir.path() / "check" / "BIG.DAT"));
    EXPECT_EQ(testing::read_host(dir.path() / "c" / "TINY" / "HELP" / "TINY.HLP"),
              testing::read_host(dir.path() / "TINY.HLP"));
    EXPECT_TRUE(fs::exists(dir.path() / "plan.json"));
    EXPECT_TRUE(fs::exists(dir.path() / "screens" / "screen-001.png")) << output;
}

}  // namespace
}  // namespace kaplore
