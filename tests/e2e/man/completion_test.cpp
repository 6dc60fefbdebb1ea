// kaplore's bash completion as a shell user meets it: bash splits the word at '=' and ':', so
// the completion is driven the way readline drives it (the line and the cursor, the default
// COMP_WORDBREAKS) in a folder holding images, archives and folders, and each reply is put
// back where readline puts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/machine_fixture.hpp"
#include "support/process.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using testing::run_output;
using testing::shell_quoted;

// The words the user would see after pressing Tab twice at the end of `line`, run in `dir`:
// each reply with the part of the word before bash's word break in front of it.
std::string completed_words(const fs::path& dir, const std::string& line) {
    std::string script =
        "cd " + shell_quoted(dir.string()) + " && source " +
        shell_quoted((fs::path(KAPLORE_SOURCE_DIR) / "completion" / "kaplore").string()) + "; COMP_LINE=" +
        shell_quoted(line) +
        "; COMP_POINT=${#COMP_LINE}; read -ra COMP_WORDS <<<\"$COMP_LINE\"; COMP_CWORD=${#COMP_WORDS[@]}; "
        "_kaplore; word=${COMP_LINE##* }; keep=; for ((i=${#word}-1; i>=0; i--)); do "
        "[[ $COMP_WORDBREAKS == *\"${word:i:1}\"* ]] && { keep=${word:0:i+1}; break; }; done; "
        "for r in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$keep$r\"; done | LC_ALL=C sort";
    return run_output("bash -c " + shell_quoted(script));
}

TEST(KaploreCompletion, CompletesADriveValuePartByPart) {
    if (std::system("command -v bash >/dev/null") != 0) GTEST_SKIP() << "needs bash";
    testing::TempDir dir;
    fs::create_directories(dir.path() / "disks");
    for (const char* file : {"disk1.img", "disk2.IMA", "set.zip", "notes.txt"}) std::ofstream(dir.path() / file) << "x";
    struct Case {
        const char* line;
        const char* words;
    } cases[] = {
        {"kaplore --drive A=fl", "A=floppy-rw:\nA=floppy:\n"},
        {"kaplore --drive C=i", "C=image:\n"},
        {"kaplore --drive C=n", "C=net:\nC=none\n"},
        {"kaplore --drive A=floppy:d", "A=floppy:disk1.img\nA=floppy:disk2.IMA\nA=floppy:disks/\n"},
        {"kaplore --drive A=floppy:", "A=floppy:disk1.img\nA=floppy:disk2.IMA\nA=floppy:disks/\nA=floppy:set.zip\n"},
        {"kaplore --drive A=floppy-rw:disk1.img,s", "A=floppy-rw:disk1.img,set.zip\n"},
        {"kaplore --drive C=image:disk2", "C=image:disk2.IMA\n"},
        {"kaplore --drive N=net:d", "N=net:disks/\n"},
        {"kaplore --drive C=di", "C=disks/\n"},
        {"kaplore --auto-i", "--auto-insert\n--auto-insert=\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(completed_words(dir.path(), c.line), c.words) << c.line;
}

}  // namespace
}  // namespace kaplore
