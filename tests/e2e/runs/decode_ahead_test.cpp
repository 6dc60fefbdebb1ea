// Decoding ahead on other cores changes nothing a user sees: the same installs run with it
// (KAPLORE_DECODE_AHEAD=all: every member, however small) and without it (=0) give the same
// screens, exit code and files, for the demo and for sets that go wrong: a damaged member, a
// read fault inside a member the workers would have read ahead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "format/library.hpp"
#include "support/demo.hpp"
#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using testing::shell_quoted;

struct Outcome {
    int exit_code = -1;
    std::string screens;
    std::map<std::string, std::string> files;  // C: as the run left it, by path
};

std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(root))
        files[fs::relative(item.path(), root).string()] = item.is_regular_file() ? testing::read_host(item.path()) : "";
    return files;
}

class DecodeAhead : public ::testing::Test {
protected:
    void SetUp() override {
        if (kaplore_.empty() || !fs::exists(KAPLORE_BINARY_DIR "/kaplib")) GTEST_SKIP() << "run under ctest";
    }

    // One install from the floppy disks `media` onto C: with decoding ahead on or off;
    // `faults`: the profile's [faults] tables.
    Outcome install(const std::vector<fs::path>& media, const std::string& keys, bool ahead,
                    const std::string& faults) {
        fs::path run = dir_.path() / (ahead ? "ahead" : "single");
        fs::remove_all(run);
        fs::create_directories(run / "c");
        std::string disks;
        for (const auto& disk : media) disks += (disks.empty() ? "'" : ", '") + disk.string() + "'";
        std::ofstream(run / "machine.toml") << "[drives.A]\nkind = 'floppy'\nmedia = [" << disks
                                            << "]\n[drives.C]\nkind = 'hard'\nroot = '" << (run / "c").string() << "'\n"
                                            << faults;
        std::string command = std::string("KAPLORE_DECODE_AHEAD=") + (ahead ? "all " : "0 ") + shell_quoted(kaplore_) +
                              " --machine " + shell_quoted((run / "machine.toml").string()) +
                              " --program 'A:\\KAPLORE.EXE' --keys " + keys + " --screens " +
                              shell_quoted((run / "screens.txt").string()) + " >/dev/null 2>&1";
        Outcome out;
        int status = std::system(command.c_str());
        out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        out.screens = testing::read_host(run / "screens.txt");
        out.files = tree(run / "c");
        return out;
    }

    void expect_same_both_ways(const std::vector<fs::path>& media, const std::string& keys,
                               const std::string& faults = "") {
        Outcome single = install(media, keys, false, faults);
        Outcome ahead = install(media, keys, true, faults);
        ASSERT_FALSE(single.screens.empty());
        EXPECT_EQ(ahead.exit_code, single.exit_code);
        EXPECT_EQ(ahead.screens, single.screens);
        EXPECT_EQ(ahead.files, single.files);
        last_ = single;
    }

    // A one-disk set of `count` files of words picked at random (30 to 60 KB, some 20 KB
    // compressed) made by kaplib disks.
    fs::path make_set(int count) {
        fs::path files = dir_.subdir("files"), set = dir_.path() / "set";
        const char* const words[] = {"disk", "file", "library", "member", "drive", "output", "copy", "window"};
        uint32_t seed = 1;
        std::string names;
        for (int i = 0; i < count; ++i) {
            std::string name = "F" + std::to_string(i) + ".TXT", text;
            while (text.size() < std::size_t(30000 + 6000 * i)) {
                seed = seed * 1103515245u + 12345u;
                text += std::string(words[seed >> 29]) + ((seed >> 16) % 9 == 0 ? "\r\n" : " ");
            }
            std::ofstream(files / name, std::ios::binary) << text;
            names += " " + name;
        }
        std::string command = "cd " + shell_quoted(files.string()) + " && " +
                              shell_quoted(KAPLORE_BINARY_DIR "/kaplib") + " disks --out " +
                              shell_quoted(set.string()) + " --capacity 4000000 --product Ahead --version 1.0 " +
                              "--script " + shell_quoted((dir_.path() / "disks.txt").string()) + names + " >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ofstream script(set / "DISK1" / "KAPLORE.DAT", std::ios::binary);
        script << "@DEFINEPROJECT\r\n@NAME = \"Ahead\"\r\n@VERSION = \"1.0\"\r\n@OUTDRIVE = C\r\n"
               << "@SUBDIR = \"\\\\APP\"\r\n@ENDPROJECT\r\n";
        std::ifstream blocks(dir_.path() / "disks.txt");
        for (std::string line; std::getline(blocks, line);) script << line << "\r\n";
        return set / "DISK1";
    }

    // Where the data of the library's sub-file `index` (0 = first) starts, and its stored size.
    static std::pair<std::size_t, std::size_t> member_data(const std::string& library, int index) {
        std::size_t at = 0;
        for (int i = 0;; ++i) {
            format::SubfileHeader h;
            auto bytes = std::span(reinterpret_cast<const uint8_t*>(library.data()) + at, format::subfile_header_size);
            EXPECT_EQ(format::decode_subfile_header(bytes, h), format::HeaderProblem::none);
            if (i == index) return {at + format::subfile_header_size, h.stored_size};
            at += format::subfile_header_size + h.stored_size;
        }
    }

    testing::TempDir dir_;
    std::string kaplore_ = std::getenv("KAPLORE_BIN") ? std::getenv("KAPLORE_BIN") : "";
    Outcome last_;
};

const std::string enough_keys = "'ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER'";

TEST_F(DecodeAhead, TheDemoRunsTheSameWithAndWithout) {
    fs::path disks = dir_.path() / "disks";
    ASSERT_TRUE(testing::make_demo_disks(disks));
    expect_same_both_ways({disks / "DISK1", disks / "DISK2", disks / "DISK3"},
                          "@" + shell_quoted(KAPLORE_SOURCE_DIR "/examples/demo/demo.keys"));
    EXPECT_EQ(last_.exit_code, 0) << last_.screens;
}

TEST_F(DecodeAhead, ADamagedMemberIsReportedWhereTheEngineReachesIt) {
    fs::path disk = make_set(6);
    fs::path library = disk / "FILES.LIB";
    std::string bytes = testing::read_host(library);
    // The fourth member's data is garbled past its first pieces: the first three install, the
    // fourth fails part way through, the last two never start.
    auto [data, size] = member_data(bytes, 3);
    ASSERT_GT(size, 3000u);
    for (std::size_t i = data + 2500; i < data + size; i += 7) bytes[i] = char(bytes[i] ^ 0x5A);
    std::ofstream(library, std::ios::binary | std::ios::trunc) << bytes;

    expect_same_both_ways({disk}, enough_keys);
    EXPECT_NE(last_.exit_code, 0);
    EXPECT_TRUE(last_.files.count("APP/F2.TXT"));
    EXPECT_FALSE(last_.files.count("APP/F3.TXT"));
    EXPECT_FALSE(last_.files.count("APP/F4.TXT"));
}

TEST_F(DecodeAhead, AReadFaultAheadIsMetByTheEngineWhereItReadsIt) {
    fs::path disk = make_set(6);
    auto [data, size] = member_data(testing::read_host(disk / "FILES.LIB"), 4);
    std::string faults =
        "[faults.A]\nread_fails = [{ file = 'FILES.LIB', offset = " + std::to_string(data + size / 2) + " }]\n";
    // The fault's prompt is answered Retry, and the install goes on.
    expect_same_both_ways({disk}, "'ENTER ENTER ENTER R ENTER ENTER ENTER ENTER ENTER ENTER'", faults);
    EXPECT_TRUE(testing::contains(last_.screens, "Unable to read file")) << last_.screens;
    EXPECT_TRUE(last_.files.count("APP/F5.TXT"));
}

}  // namespace
}  // namespace kaplore
