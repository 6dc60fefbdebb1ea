// The bundled demo distribution, built and installed the way scripts/demo.sh does it, answered
// with scripted keys: the installed tree and AUTOEXEC.BAT must come out right.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/machine_fixture.hpp"
#include "support/process.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using testing::shell_quoted;

// Binary mode keeps CR LF pairs as they are, which the AUTOEXEC.BAT comparison relies on. A file
// that cannot be opened reads as an empty string.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Demo, InstallsBothDisksAndAddsThePath) {
    const fs::path source = KAPLORE_SOURCE_DIR "/examples/demo";
    const fs::path kaplib = KAPLORE_BINARY_DIR "/kaplib";
    const char* kaplore = std::getenv("KAPLORE_BIN");
    // The program's path comes from the environment and kaplib from the build directory; lacking
    // either, the test is skipped rather than failed.
    if (!kaplore || !fs::exists(kaplib)) GTEST_SKIP() << "run under ctest with kaplib built";
    testing::TempDir dir;
    fs::path disks = dir.path() / "disks", c = dir.subdir("c");
    std::string files;
    for (const char* name : {"README.TXT", "LICENSE.TXT", "DEMO.BAT", "GUIDE.TXT"})
        files += " " + shell_quoted((source / "files" / name).string());
    std::string make = shell_quoted(kaplib.string()) + " disks --out " + shell_quoted(disks.string()) +
                       " --capacity 12288 --reserve-first 2048 --product 'KAPLORE Demo' --version 1.0" + files +
                       " >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    fs::copy_file(source / "KAPLORE.DAT", disks / "DISK1" / "KAPLORE.DAT");
    // The scripted keys below include two disk changes. If the files ever fitted on one disk,
    // those keys would answer the wrong prompts, so the test stops here with a clear reason.
    ASSERT_TRUE(fs::exists(disks / "DISK2")) << "the guide no longer spans two disks";

    // Welcome, drive, directory, groups; disk 2 for the rest of the guide, disk 1 back for the
    // finish block; yes to AUTOEXEC.BAT and its two messages; the closing pause.
    std::string keys = "ENTER ENTER ENTER ENTER CTRL-F4 ENTER CTRL-F4 Y ENTER ENTER ENTER";
    // The two directories after "floppy:" are the disks that can be put in drive A:, in order, and
    // CTRL-F4 in the keys changes between them.
    std::string run = shell_quoted(kaplore) + " --drive A=floppy:" + shell_quoted((disks / "DISK1").string()) + "," +
                      shell_quoted((disks / "DISK2").string()) + " --drive C=" + shell_quoted(c.string()) +
                      " --program 'A:\\KAPLORE.EXE' --keys " + shell_quoted(keys) + " --screens " +
                      shell_quoted((dir.path() / "screens.txt").string()) + " 2>" +
                      shell_quoted((dir.path() / "err.txt").string());
    int status = std::system(run.c_str());
    // std::system returns a wait status, not an exit code, so WEXITSTATUS means something only
    // after WIFEXITED holds.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << contents(dir.path() / "err.txt") << contents(dir.path() / "screens.txt");

    // GUIDE.TXT is the telling one: it was split over both disks and must come out joined, byte
    // for byte.
    for (const char* name : {"README.TXT", "LICENSE.TXT", "DEMO.BAT", "GUIDE.TXT"})
        EXPECT_EQ(contents(c / "KDEMO" / name), contents(source / "files" / name)) << name;
    // The whole file is compared, so the PATH line must be the only one and must end in CR LF.
    EXPECT_EQ(contents(c / "AUTOEXEC.BAT"), "PATH=C:\\KDEMO\r\n");
    std::string screens = contents(dir.path() / "screens.txt");
    EXPECT_NE(screens.find("\"Disk 2\" in drive A:"), std::string::npos);
    EXPECT_NE(screens.find("KAPLORE Demo 1.0 is now installed in C:\\KDEMO."), std::string::npos);
}

}  // namespace
}  // namespace kaplore
