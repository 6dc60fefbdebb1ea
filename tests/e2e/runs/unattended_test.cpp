// The demo installed with no one at the keyboard: --auto-insert --unattended --yes must give
// the tree, AUTOEXEC.BAT and CONFIG.SYS of a keyed run that takes every default and answers Y,
// and an answers file recorded from that run must replay to the same result even after the
// script asks one question more; the disks are found by label in folders and in floppy images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/demo.hpp"
#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using testing::shell_quoted;

std::string contents(const fs::path& path) { return testing::read_host(path); }

// Every file of a tree by its relative path.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = contents(entry.path());
    return files;
}

// Every default, Y to both system files, the disks put in by hand.
constexpr const char* default_keys =
    "ENTER ENTER ENTER ENTER ENTER ENTER CTRL-F4 ENTER CTRL-F4 ENTER Y ENTER ENTER Y ENTER ENTER CTRL-F4 ENTER ENTER";

class Unattended : public ::testing::Test {
protected:
    void SetUp() override {
        kaplore_ = testing::built_kaplore();
        if (kaplore_.empty()) GTEST_SKIP() << "run under ctest with kaplib built";
        ASSERT_TRUE(testing::make_demo_disks(disks()));
        keyed_ = dir.subdir("keyed");
        if (install(keyed_, std::string("--keys ") + shell_quoted(default_keys)) != 0)
            GTEST_SKIP() << "the demo's disks do not match its script (a layout the demo test reports)";
    }

    fs::path disks() const { return dir.path() / "disks"; }

    // Runs the installer on the demo disks with drive C: at `c`; the exit code.
    int install(const fs::path& c, const std::string& options) {
        std::string media;
        for (const char* disk : {"DISK1", "DISK2", "DISK3"})
            media += (media.empty() ? "" : ",") + shell_quoted((disks() / disk).string());
        std::string command = shell_quoted(kaplore_) + " --drive A=floppy:" + media +
                              " --drive C=" + shell_quoted(c.string()) + " --program 'A:\\KAPLORE.EXE' " + options +
                              " </dev/null >/dev/null 2>>" + shell_quoted((dir.path() / "err.txt").string());
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    testing::TempDir dir;
    std::string kaplore_;
    fs::path keyed_;
};

TEST_F(Unattended, InstallsWhatTheDefaultsAndYesInstall) {
    fs::path c = dir.subdir("unattended");
    fs::path log = dir.path() / "install.log";
    ASSERT_EQ(install(c, "--auto-insert --unattended --yes --log " + shell_quoted(log.string())), 0)
        << contents(dir.path() / "err.txt");
    EXPECT_EQ(tree(c), tree(keyed_));
    EXPECT_TRUE(fs::exists(c / "AUTOEXEC.BAT"));
    EXPECT_TRUE(fs::exists(c / "CONFIG.SYS"));
    std::string lines = contents(log);
    for (const char* line : {"question drive: C\n", "question groups: AB\n", "question autoexec: Y\n",
                             "Writing: C:\\KDEMO\\GUIDE.TXT\n", "Verifying: C:\\KDEMO\\README.TXT\n",
                             "Creating: C:\\AUTOEXEC.BAT\n", "disk \"Disk 3\" inserted into drive A:\n"})
        EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
}

// The disk changer reads DISK.ID through DOS, so floppy images are found by label as folders are.
TEST_F(Unattended, FindsTheDisksInFloppyImages) {
    if (std::system("command -v mformat >/dev/null && command -v mcopy >/dev/null") != 0)
        GTEST_SKIP() << "needs mtools";
    std::string media;
    for (const char* disk : {"DISK1", "DISK2", "DISK3"}) {
        std::string image = (dir.path() / (std::string(disk) + ".img")).string();
        std::string make = "mformat -C -f 1440 -i " + shell_quoted(image) + " :: && mcopy -i " + shell_quoted(image) +
                           " " + shell_quoted((disks() / disk).string()) + "/* ::/";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        media += (media.empty() ? "" : ",") + shell_quoted(image);
    }
    fs::path c = dir.subdir("from-images");
    std::string command = shell_quoted(kaplore_) + " --drive A=floppy:" + media +
                          " --drive C=" + shell_quoted(c.string()) +
                          " --program 'A:\\KAPLORE.EXE' --auto-insert --unattended --yes </dev/null >/dev/null 2>" +
                          shell_quoted((dir.path() / "err.txt").string());
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << contents(dir.path() / "err.txt");
    EXPECT_EQ(tree(c), tree(keyed_));
}

// Nobody changes disks in an unattended run: the drive finds them by label by itself.
TEST_F(Unattended, UnattendedFindsTheDisksWithoutAutoInsert) {
    fs::path c = dir.subdir("no-auto-insert");
    ASSERT_EQ(install(c, "--unattended --yes"), 0) << contents(dir.path() / "err.txt");
    EXPECT_EQ(tree(c), tree(keyed_));
}

TEST_F(Unattended, WithoutYesTheSystemFilesAreLeftAlone) {
    fs::path c = dir.subdir("no-yes");
    ASSERT_EQ(install(c, "--auto-insert --unattended"), 0) << contents(dir.path() / "err.txt");
    EXPECT_FALSE(fs::exists(c / "AUTOEXEC.BAT"));
    EXPECT_FALSE(fs::exists(c / "CONFIG.SYS"));
    EXPECT_EQ(contents(c / "KDEMO" / "README.TXT"), contents(keyed_ / "KDEMO" / "README.TXT"));
}

TEST_F(Unattended, RecordedAnswersReplayEvenWithAQuestionMore) {
    fs::path answers = dir.path() / "answers.toml";
    fs::path recorded = dir.subdir("recorded");
    ASSERT_EQ(install(recorded, std::string("--keys ") + shell_quoted(default_keys) + " --record-answers " +
                                    shell_quoted(answers.string())),
              0);
    EXPECT_EQ(tree(recorded), tree(keyed_));
    std::string file = contents(answers);
    EXPECT_NE(file.find("autoexec = true"), std::string::npos) << file;
    EXPECT_NE(file.find("USERNAME = \"Demo User\""), std::string::npos) << file;

    // One question more, which the file does not name, before the system files: its default
    // is taken, the other questions are answered from the file.
    fs::path script = disks() / "DISK1" / "KAPLORE.DAT";
    std::string text = contents(script);
    auto vars = text.find("@ENDVARS"), at = text.find("@SETAUTOEXEC");
    ASSERT_NE(vars, std::string::npos);
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "@GETSTRING @COMPANY\n    @PROMPT = \" Your company: \"\n@ENDSTRING\n\n");
    text.insert(vars, "    @QSTRING @COMPANY = \"Demo Ltd\"\n");
    std::ofstream(script, std::ios::binary) << text;
    fs::path replayed = dir.subdir("replayed");
    ASSERT_EQ(install(replayed, "--auto-insert --unattended --answers " + shell_quoted(answers.string())), 0)
        << contents(dir.path() / "err.txt");
    EXPECT_EQ(tree(replayed), tree(keyed_));
}

// An answer the question does not offer ends the run at that question, naming both: never a
// default taken silently, never a menu left waiting.
TEST_F(Unattended, AnAnswerTheQuestionDoesNotOfferEndsTheRunThere) {
    struct Case {
        const char* file;
        const char* says;
    } cases[] = {
        {"groups = \"AZ\"\n", "the answers file's groups = \"AZ\" cannot be taken: the menu does not offer Z"},
        {"options = \"7\"\n", "the answers file's options = \"7\" cannot be taken: the menu does not offer 7"},
        {"subdirectory = \"\\\\TOOLONGNAME\"\n", "the answers file's subdirectory = \"\\TOOLONGNAME\" cannot be taken"},
        // A drive the menu offers but the installer then refuses: its own reason ends the run.
        {"drive = \"A\"\n", "The output drive cannot be the same as the input drive"},
    };
    for (const auto& c : cases) {
        fs::path answers = dir.path() / "answers.toml";
        std::ofstream(answers) << c.file;
        fs::remove(dir.path() / "err.txt");
        fs::path target = dir.subdir("refused");
        EXPECT_EQ(install(target, "--unattended --answers " + shell_quoted(answers.string())), 1) << c.file;
        std::string err = contents(dir.path() / "err.txt");
        EXPECT_NE(err.find("kaplore: the installation ended: " + std::string(c.says)), std::string::npos)
            << c.file << err;
        fs::remove_all(target);
    }
}

TEST_F(Unattended, ALabelNoMediumCarriesEndsTheRunNamingIt) {
    fs::remove_all(disks() / "DISK3");
    fs::create_directories(disks() / "DISK3");
    fs::path c = dir.subdir("missing");
    EXPECT_EQ(install(c, "--auto-insert --unattended --yes"), 4);
    EXPECT_NE(contents(dir.path() / "err.txt")
                  .find("kaplore: the installation ended: no medium carries the disk labeled \"Disk 3\"\n"),
              std::string::npos)
        << contents(dir.path() / "err.txt");
}

}  // namespace
}  // namespace kaplore

namespace kaplore {
namespace {

// Two output floppies asked for by label: each gets a fresh folder under --blank-media with
// its DISK.ID, and the run needs no key.
TEST(BlankMedia, EveryOutputLabelGetsAFreshMedium) {
    const char* kaplore = std::getenv("KAPLORE_BIN");
    if (!kaplore) GTEST_SKIP() << "run under ctest";
    testing::TempDir dir;
    fs::path disk = dir.subdir("D1"), blank = dir.path() / "blank";
    std::ofstream(disk / "DISK.ID", std::ios::binary) << "Test\r\n1.0\r\nDisk 1\r\n";
    std::ofstream(disk / "A.TXT", std::ios::binary) << "alpha\r\n";
    std::ofstream(disk / "B.TXT", std::ios::binary) << "beta\r\n";
    std::ofstream(disk / "KAPLORE.DAT", std::ios::binary)
        << "@DEFINEPROJECT\n@NAME = \"Test\"\n@VERSION = \"1.0\"\n@OUTDRIVE = B\n@SUBDIR = \"\\\\\"\n@ENDPROJECT\n"
           "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@FILE A.TXT\n@OUT \"Output 1\":A.TXT\n@FILE B.TXT\n@OUT \"Output "
           "2\":B.TXT\n@ENDDISK\n";
    std::string command = shell_quoted(kaplore) + " --drive A=floppy:" + shell_quoted(disk.string()) +
                          " --drive B=floppy: --program 'A:\\KAPLORE.EXE' --auto-insert --unattended --blank-media " +
                          shell_quoted(blank.string()) + " </dev/null >/dev/null 2>" +
                          shell_quoted((dir.path() / "err.txt").string());
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << contents(dir.path() / "err.txt");
    EXPECT_EQ(contents(blank / "OUTPUT_1-1" / "A.TXT"), "alpha\r\n");
    EXPECT_EQ(contents(blank / "OUTPUT_2-1" / "B.TXT"), "beta\r\n");
    EXPECT_EQ(contents(blank / "OUTPUT_2-1" / "DISK.ID"), "Test\r\n1.0\r\nOutput 2\r\n");
    EXPECT_FALSE(fs::exists(blank / "OUTPUT_1-2"));
}

// An output floppy drive that holds a formatted disk without DISK.ID: the unattended run takes
// it for the new output disk, with no --blank-media and no prompt.
TEST(BlankMedia, AFormattedEmptyImageInTheDriveIsTaken) {
    const char* kaplore = std::getenv("KAPLORE_BIN");
    if (!kaplore) GTEST_SKIP() << "run under ctest";
    if (std::system("command -v mkfs.fat >/dev/null && command -v mtype >/dev/null") != 0)
        GTEST_SKIP() << "needs dosfstools and mtools";
    testing::TempDir dir;
    fs::path disk = dir.subdir("D1"), image = dir.path() / "blank.img";
    std::ofstream(disk / "DISK.ID", std::ios::binary) << "Test\r\n1.0\r\nDisk 1\r\n";
    std::ofstream(disk / "A.TXT", std::ios::binary) << "alpha\r\n";
    std::ofstream(disk / "KAPLORE.DAT", std::ios::binary)
        << "@DEFINEPROJECT\n@NAME = \"Test\"\n@VERSION = \"1.0\"\n@OUTDRIVE = B\n@SUBDIR = \"\\\\\"\n@ENDPROJECT\n"
           "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@FILE A.TXT\n@OUT \"Output 1\":A.TXT\n@ENDDISK\n";
    ASSERT_EQ(std::system(("mkfs.fat -C " + shell_quoted(image.string()) + " 1440 >/dev/null").c_str()), 0);
    std::string command = shell_quoted(kaplore) + " --drive A=floppy:" + shell_quoted(disk.string()) +
                          " --drive B=floppy-rw:" + shell_quoted(image.string()) +
                          " --program 'A:\\KAPLORE.EXE' --unattended </dev/null >/dev/null 2>" +
                          shell_quoted((dir.path() / "err.txt").string());
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << contents(dir.path() / "err.txt");
    EXPECT_EQ(testing::run_output("mtype -i " + shell_quoted(image.string()) + " ::A.TXT"), "alpha\r\n");
    EXPECT_EQ(testing::run_output("mtype -i " + shell_quoted(image.string()) + " ::DISK.ID"),
              "Test\r\n1.0\r\nOutput 1\r\n");
}

}  // namespace
}  // namespace kaplore
