// The README's first example: a distribution as users keep it, a zip of floppy images or a
// folder of disk folders, installed with --from and --to; and the hint for the habit of naming
// the set as an argument.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/demo.hpp"
#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using testing::shell_quoted;

// The README's `kaplore --from ...` line.
std::string readme_example() {
    std::istringstream lines(testing::read_host(fs::path(KAPLORE_SOURCE_DIR) / "README.md"));
    std::string line;
    // A match at position 0 takes only lines that begin with the command, so a mention inside a
    // sentence is passed over, and the first such line wins.
    while (std::getline(lines, line))
        if (line.rfind("kaplore --from ", 0) == 0) return line;
    return {};
}

// Gives each test its own folder holding the demo in two forms: the disk folders under set, and
// set.zip with one floppy image per disk.
class FromSet : public ::testing::Test {
protected:
    void SetUp() override {
        const char* kaplore = std::getenv("KAPLORE_BIN");
        if (!kaplore) GTEST_SKIP() << "run under ctest with kaplib built";
        // The shell chain yields a nonzero status as soon as one tool is missing, and that skips
        // the test.
        if (std::system("command -v mformat >/dev/null && command -v mcopy >/dev/null && command -v bsdtar >/dev/null"))
            GTEST_SKIP() << "needs mtools and bsdtar (libarchive-tools)";
        kaplore_ = kaplore;
        ASSERT_TRUE(testing::make_demo_disks(dir.path() / "set"));
        for (const char* disk : {"DISK1", "DISK2", "DISK3"}) {
            std::string image = (dir.path() / (std::string(disk) + ".IMG")).string();
            ASSERT_TRUE(sh("mformat -C -f 1440 -i " + shell_quoted(image) + " :: && mcopy -i " + shell_quoted(image) +
                           " " + shell_quoted((dir.path() / "set" / disk).string()) + "/* ::/"));
        }
        ASSERT_TRUE(sh("bsdtar --format zip -cf set.zip DISK1.IMG DISK2.IMG DISK3.IMG"));
    }
    bool sh(const std::string& command) {
        return std::system(("cd " + shell_quoted(dir.path().string()) + " && " + command).c_str()) == 0;
    }
    // Runs `line` (a kaplore command line) in the test's folder with this build's binary.
    int run(const std::string& line) {
        // Swaps the leading word kaplore for the quoted path of the binary, so `line` must begin
        // with that word. Input comes from /dev/null, so no prompt can wait for a key, and err.txt
        // is replaced by each run.
        std::string command = shell_quoted(kaplore_) + line.substr(std::string("kaplore").size()) +
                              " </dev/null >/dev/null 2>err.txt";
        int status = std::system(("cd " + shell_quoted(dir.path().string()) + " && " + command).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string err() { return testing::read_host(dir.path() / "err.txt"); }

    testing::TempDir dir;
    std::string kaplore_;
};

TEST_F(FromSet, TheReadmeExampleInstallsAZipOfImagesAndAFolderOfDisks) {
    std::string example = readme_example();
    // The replacements below rely on this text: without it find returns npos and replace throws.
    ASSERT_NE(example.find("--from set.zip --to c"), std::string::npos) << example;
    EXPECT_EQ(run(example + " --unattended --yes"), 0) << err();
    EXPECT_TRUE(fs::exists(dir.path() / "c" / "KDEMO" / "GUIDE.TXT"));
    // Seven characters are the length of set.zip, so the line becomes --from set --to c, and the
    // next step makes it --to c2. The separate target keeps the first install for the comparison.
    std::string from_folder = example.replace(example.find("set.zip"), 7, "set");
    from_folder.replace(from_folder.find("--to c"), 6, "--to c2");
    EXPECT_EQ(run(from_folder + " --unattended --yes"), 0) << err();
    EXPECT_EQ(testing::read_host(dir.path() / "c2" / "KDEMO" / "GUIDE.TXT"),
              testing::read_host(dir.path() / "c" / "KDEMO" / "GUIDE.TXT"));
}

TEST_F(FromSet, ASetNamedAsAnArgumentGetsTheHint) {
    // The exit code is ignored here; SetUp has made set.zip, so the argument does name a file in
    // the current folder.
    run("kaplore set.zip --unattended");
    EXPECT_TRUE(testing::contains(err(), "kaplore: 'set.zip' is a file here, passed to the installer as a DOS "
                                         "argument; to install from it: kaplore --from set.zip --to DIR\n"))
        << err();
}

}  // namespace
}  // namespace kaplore
