// The kaplib tool, run as a program: packing, listing, extracting, checking and disk sets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "format/library.hpp"
#include "format/crc.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// These tests run the built kaplib as a child process and judge it by its exit code, its two
// output streams and the files it leaves. Each test works in a temporary directory of its own, and
// run() starts the tool there through the shell and returns a Ran. Input comes from seeded
// generators, so a test can call text() again with the same arguments instead of keeping a copy;
// libraries are made by the tool itself or byte by byte with member(). KaplibSet adds files sized
// to cover three disks, and KaplibCollection adds helpers for catalogues and DATs; each derived
// SetUp runs its base first and returns if that skipped. In the cases here, 1 stands for damaged
// or unmatched contents and 2 for bad usage or a source that cannot be used.
struct Ran {
    int code;
    std::string out, err;
};

class Kaplib : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment variable wins over the path compiled in, so another binary can be tested
        // without a rebuild.
        const char* bin = std::getenv("KAPLIB_BIN");
#ifdef KAPLORE_BINARY_DIR
        if (!bin) bin = KAPLORE_BINARY_DIR "/kaplib";  // the tool of the same build
#endif
        // GTEST_SKIP returns from SetUp at once, leaving kaplib_ and dir_ empty. TearDown still
        // runs and relies on the empty dir_ to know there is nothing to remove.
        if (!bin || !fs::exists(bin)) GTEST_SKIP() << "no kaplib binary (KAPLIB_BIN)";
        kaplib_ = bin;
        // Process id and test name together keep tests running side by side apart. The remove_all
        // below clears what an earlier process with the same id may have left.
        dir_ = fs::temp_directory_path() / ("kaplib-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code form of remove_all does not throw on a file system error, so a failed
        // cleanup does not turn a passed test into a failed one.
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // The shell splits the arguments, so patterns must come quoted or it may expand them itself.
    // Relative paths count from dir_, and TZ and other environment variables set by a test reach
    // the tool.
    Ran run(const std::string& args) {
        std::string cmd = "cd '" + dir_.string() + "' && '" + kaplib_ + "' " + args + " >out.txt 2>err.txt";
        int status = std::system(cmd.c_str());
        // The status of system() is a wait status. A run ended by a signal gives -1, which matches
        // none of the expected codes. Braced initialisers are evaluated left to right, and both
        // files are read before they are removed.
        Ran r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir_ / "out.txt"), slurp(dir_ / "err.txt")};
        // The two output files are removed so that they neither show up among the files a test
        // checks nor carry over into the next run.
        fs::remove(dir_ / "out.txt");
        fs::remove(dir_ / "err.txt");
        return r;
    }
    // The name may contain folders, which are made as needed, and an existing file is replaced.
    // The stream is a temporary and closes at the end of its statement, so the file is complete
    // when the path is returned.
    fs::path file(const std::string& name, const Bytes& data) {
        fs::path p = dir_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << data;
        return p;
    }
    // The columns of the list line of sub-file `name`.
    static std::vector<std::string> row(const std::string& listing, const std::string& name) {
        // Columns are split at white space, so callers address them by word index. The first word
        // must equal the name exactly, case included. A name not listed gives an empty row, on
        // which at() throws and so fails the test.
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::vector<std::string> cols;
            for (std::string w; words >> w;) cols.push_back(w);
            if (!cols.empty() && cols[0] == name) return cols;
        }
        return {};
    }
    // A file that cannot be opened gives an empty string and no error, so a comparison with
    // expected contents fails, while one with empty contents would pass; tests of absence use
    // fs::exists instead.
    static Bytes slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The standard fixes the sequence of mt19937, so the same size and seed give the same bytes on
    // each call. Six repeated words make the text compress well, and the final resize may cut the
    // last word short.
    static Bytes text(std::size_t n, unsigned seed = 1) {
        std::mt19937 rng(seed);
        const char* words[] = {"alpha ", "beta ", "gamma ", "delta\r\n", "@FILE ", "setup "};
        Bytes s;
        while (s.size() < n) s += words[rng() % 6];
        s.resize(n);
        return s;
    }
    // Pseudo-random bytes hardly compress, so the packed size is close to n. Tests use this where
    // the number of disks or the technique chosen depends on the stored size.
    static Bytes noise(std::size_t n, unsigned seed = 2) {
        std::mt19937 rng(seed);
        Bytes s(n, 0);
        for (auto& c : s) c = char(rng());
        return s;
    }
    // Sets access and modification time with no fraction. DOS times count in steps of two seconds,
    // so a time that must survive a round trip has to be even.
    void set_mtime(const fs::path& p, time_t t) {
        struct timespec ts[2] = {{t, 0}, {t, 0}};
        utimensat(AT_FDCWD, p.c_str(), ts, 0);
    }
    // Whole seconds only. The structure starts zeroed, so a file that cannot be examined gives 0,
    // which fails the comparisons with real times.
    static time_t mtime(const fs::path& p) {
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_mtime;
    }
    // Flips one byte of a file.
    static void damage(const fs::path& p, std::size_t at) {
        Bytes b = slurp(p);
        // XOR with a nonzero value is certain to change the byte, and the length stays the same.
        // at() throws for an offset past the end, so a wrongly computed position cannot go
        // unnoticed.
        b.at(at) ^= 0x10;
        std::ofstream(p, std::ios::binary) << b;
    }

    // One sub-file as its header and data, stored (technique 1) unless told; the name is
    // taken byte for byte, so names no packer would write can be made.
    static Bytes member(const std::string& name, const Bytes& data, uint16_t date = 0x5A6E, uint16_t time = 0x6000,
                        uint16_t technique = 1) {
        using namespace kaplore;
        format::SubfileHeader h;
        h.name = name;
        h.date = date;
        h.time = time;
        h.technique = technique;
        // The data is written as it is, whatever technique the header claims, so both sizes and
        // both checksums agree. A test can thus give an unknown technique number to an otherwise
        // sound sub-file.
        h.stored_size = h.expanded_size = uint32_t(data.size());
        auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
        h.crc_stored = h.crc_expanded = kaplore::format::updcrc(kaplore::format::crc_start, bytes, data.size());
        auto header = format::encode_subfile_header(h);
        // The encoded header takes 41 bytes for the names used here, the figure the offsets in the
        // tests build on. A library is just such members one after another, so adding the strings
        // makes one.
        return Bytes(header.begin(), header.end()) + data;
    }
    // Every entry of a directory, hidden ones included.
    static std::vector<std::string> entries(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // A directory iterator promises no order; sorting lets the tests compare with a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The tool's path and the test's directory. Both stay empty when SetUp skips.
    std::string kaplib_;
    fs::path dir_;
};

TEST_F(Kaplib, PackListExtractRoundTripAtAwkwardSizes) {
    // The sizes include none, one byte and pairs one byte apart; the contents include a single
    // repeated byte, noise, and a 3 MB text. The one lower-case name shows that names are stored
    // in upper case.
    std::vector<std::pair<std::string, Bytes>> files = {{"EMPTY.DAT", ""},
                                                        {"ONE.DAT", "x"},
                                                        {"T4094.TXT", text(4094)},
                                                        {"T4095.TXT", text(4095)},
                                                        {"T8192.TXT", text(8192)},
                                                        {"T8193.TXT", text(8193)},
                                                        {"SAME.BIN", Bytes(30000, 'A')},
                                                        {"RANDOM.BIN", noise(20000)},
                                                        {"big.txt", text(3 << 20, 5)}};
    std::string args = "pack SET.LIB";
    for (auto& [name, data] : files) {
        set_mtime(file("src/" + name, data), 1700000000);  // 2023-11-14, an even second
        args += " src/" + name;
    }
    ASSERT_EQ(run(args).code, 0);
    Ran list = run("list SET.LIB");
    EXPECT_EQ(list.code, 0);
    EXPECT_NE(list.out.find("BIG.TXT"), std::string::npos);
    // The row is compared whole, but columns 7 to 9 are copied from the row itself, so they need
    // only exist. Noise does not shrink, hence "stored" with 20000 for both sizes.
    EXPECT_EQ(row(list.out, "RANDOM.BIN"),
              (std::vector<std::string>{"RANDOM.BIN", "20000", "20000", "stored", "0", "yes", "2023-11-14",
                                        row(list.out, "RANDOM.BIN").at(7), row(list.out, "RANDOM.BIN").at(8),
                                        row(list.out, "RANDOM.BIN").at(9)}))
        << list.out;
    EXPECT_EQ(row(list.out, "T8193.TXT").at(3), "lh5");
    EXPECT_NE(list.out.find("T8193.TXT"), std::string::npos);
    ASSERT_EQ(run("extract SET.LIB -C out").code, 0);
    for (auto& [name, data] : files) {
        // A name is extracted in upper case, and on a file system that tells case apart big.txt
        // has to be looked up as BIG.TXT.
        std::string upper = name;
        for (auto& c : upper) c = char(std::toupper(c));
        EXPECT_EQ(slurp(dir_ / "out" / upper), data) << name;
        EXPECT_EQ(mtime(dir_ / "out" / upper), 1700000000) << name;
    }
    // The pattern is quoted for the shell and in lower case for the tool: it must match T8192.TXT
    // and T8193.TXT but not T4094.TXT. The two come out joined, in library order.
    Ran one = run("extract SET.LIB -O 't8*.txt'");
    EXPECT_EQ(one.code, 0);
    EXPECT_EQ(one.out, text(8192) + text(8193));
    Ran all = run("extract SET.LIB -O");  // in library order, the 3 MB file held on disk until checked
    EXPECT_EQ(all.code, 0);
    Bytes expected;
    // The expected output is the plain concatenation in packing order, with nothing between the
    // files.
    for (auto& [name, data] : files) expected += data;
    EXPECT_TRUE(all.out == expected);
    EXPECT_EQ(run("test SET.LIB").code, 0);
}

TEST_F(Kaplib, StoreAppendAndNamesThatAreNot83) {
    file("A.TXT", text(5000));
    file("B.TXT", text(6000, 3));
    file("LONGNAME.TEXT", "x");
    ASSERT_EQ(run("pack --store L.LIB A.TXT").code, 0);
    // Packing into an existing library appends. --store held for the first run only, so A.TXT
    // stays stored while B.TXT is compressed.
    ASSERT_EQ(run("pack L.LIB B.TXT").code, 0);
    Ran list = run("list L.LIB");
    EXPECT_EQ(row(list.out, "A.TXT").at(3), "stored") << list.out;
    EXPECT_EQ(row(list.out, "B.TXT").at(3), "lh5") << list.out;
    EXPECT_NE(list.out.find("B.TXT"), std::string::npos);
    // The extension has four letters, which is no 8.3 name. The refusal names the file, and the
    // test command after it shows that the library was left sound.
    Ran bad = run("pack L.LIB LONGNAME.TEXT");
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("LONGNAME.TEXT"), std::string::npos);
    EXPECT_EQ(run("test L.LIB").code, 0);
    EXPECT_EQ(run("pack N.LIB missing.txt").code, 2);
    // With its only input missing, the run must not leave an empty library behind.
    EXPECT_FALSE(fs::exists(dir_ / "N.LIB"));
}

TEST_F(Kaplib, DamagedSubFileIsNamedAndNothingHalfWrittenIsLeft) {
    file("GOOD.TXT", text(20000));
    file("BAD.TXT", text(20000, 7));
    file("LAST.TXT", text(100, 8));
    ASSERT_EQ(run("pack D.LIB GOOD.TXT BAD.TXT LAST.TXT").code, 0);
    Ran list = run("list D.LIB");
    // Skips GOOD.TXT's 41-byte header, its data and BAD.TXT's header, then goes 100 bytes on. The
    // data is compressed, so its length is taken from the listing's second column instead of being
    // known beforehand.
    std::size_t bad_data = 41 + std::stoul(row(list.out, "GOOD.TXT").at(1)) + 41 + 100;  // inside BAD.TXT's data
    damage(dir_ / "D.LIB", bad_data);
    Ran x = run("extract D.LIB -C out");
    EXPECT_EQ(x.code, 1);
    EXPECT_NE(x.err.find("D.LIB: BAD.TXT: damaged"), std::string::npos) << x.err << list.out;
    EXPECT_TRUE(fs::exists(dir_ / "out" / "GOOD.TXT"));
    EXPECT_TRUE(fs::exists(dir_ / "out" / "LAST.TXT"));
    EXPECT_FALSE(fs::exists(dir_ / "out" / "BAD.TXT"));
    // Exactly two entries: neither the damaged file nor any work file for it remains beside the
    // two good ones.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator()), 2);
    Ran t = run("test D.LIB");
    EXPECT_EQ(t.code, 1);
    EXPECT_NE(t.err.find("BAD.TXT"), std::string::npos);
    Ran o = run("extract D.LIB -O");  // a damaged file's bytes never reach the output
    EXPECT_EQ(o.code, 1);
    // The output goes straight from GOOD.TXT to LAST.TXT. A damaged file in the middle costs the
    // exit code but not the files after it.
    EXPECT_TRUE(o.out == text(20000) + text(100, 8));
}

TEST_F(Kaplib, DamagedHeadersAndTruncation) {
    file("A.TXT", text(9000));
    file("B.TXT", text(9000, 4));
    ASSERT_EQ(run("pack H.LIB A.TXT B.TXT").code, 0);
    Bytes lib = slurp(dir_ / "H.LIB");
    // Besides the changed header byte, the library is cut 10 bytes from its end, inside B.TXT's
    // data, and 20 bytes into B.TXT's header, found by A.TXT's header and stored size. Then it
    // gets trailing garbage, and last it is empty.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* text;
    } cases[] = {
        {"header check",
         [&] {
             Bytes b = lib;
             // Names start at byte 26 of the header, so byte 30 is the last letter of A.TXT and T
             // becomes U. The name would still be a valid one; only the header's check can tell.
             b[30] ^= 1;
             return b;
         }(),
         "Corrupted library file header"},
        {"cut in the data", lib.substr(0, lib.size() - 10), "data cut short"},
        {"cut in a header", lib.substr(0, 41 + std::stoul(row(run("list H.LIB").out, "A.TXT").at(1)) + 20),
         "EOF while reading sub-file header"},
        {"not a header", lib + "garbage at the end of the library", "Could not find sub-file header"},
        {"empty library", "", "length of 0"},
    };
    // Each message must carry both the reason and the name of the library, and all these faults of
    // content end with 1, not 2.
    for (const auto& c : cases) {
        file("X.LIB", c.bytes);
        Ran t = run("test X.LIB");
        EXPECT_EQ(t.code, 1) << c.what;
        EXPECT_NE(t.err.find(c.text), std::string::npos) << c.what << ": " << t.err;
        EXPECT_NE(t.err.find("X.LIB"), std::string::npos) << c.what;
    }
}

TEST_F(Kaplib, UsageErrorsExitWithTwo) {
    EXPECT_EQ(run("").code, 2);
    EXPECT_EQ(run("frobnicate").code, 2);
    EXPECT_EQ(run("extract").code, 2);
    EXPECT_EQ(run("disks --out x FILE").code, 2);
    // Something other than a file where a library is expected is refused, never read (a FIFO
    // would block for ever).
    ASSERT_EQ(::mkfifo((dir_ / "FIFO.LIB").c_str(), 0600), 0);
    // Nobody writes to the FIFO, so a tool that opened it would hang, and run() sets no time
    // limit. In the pack case x does not exist either, yet the error must be about the library.
    for (const char* command : {"list FIFO.LIB", "test FIFO.LIB", "extract FIFO.LIB -C out", "pack FIFO.LIB x"}) {
        Ran fifo = run(command);
        EXPECT_EQ(fifo.code, 2) << command;
        EXPECT_NE(fifo.err.find("not a regular file"), std::string::npos) << command << ": " << fifo.err;
    }
    // Help that was asked for goes to standard output with code 0, unlike the same tool run
    // without a command.
    Ran help = run("pack --help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("--store"), std::string::npos);
}

TEST_F(Kaplib, ThreeDiskSetWithASplitFileExtractsFragmentByFragment) {
    // The 70000 bytes of noise alone need more than two disks of 30720 bytes, so the set has at
    // least three disks however well the text compresses.
    Bytes big = text(150000, 9) + noise(70000, 10);
    file("in/README.TXT", text(3000, 11));
    file("in/BIG.DAT", big);
    file("in/AFTER.TXT", text(2000, 12));
    Ran r =
        run("disks --out set --capacity 30720 --product \"Demo Pack\" --version 1.0 --library DEMO.LIB "
            "in/README.TXT in/BIG.DAT in/AFTER.TXT");
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir_ / "set" / "DISK3" / "DEMO.LIB"));
    // Counts the folders from DISK1 on and stops at the first one missing.
    int disks = 0;
    while (fs::exists(dir_ / "set" / ("DISK" + std::to_string(disks + 1)))) ++disks;
    ASSERT_GE(disks, 3);
    EXPECT_EQ(slurp(dir_ / "set" / "DISK2" / "DISK.ID"), "Demo Pack\r\n1.0\r\nDisk 2\r\n");
    for (int d = 1; d <= disks; ++d) {
        auto lib = dir_ / "set" / ("DISK" + std::to_string(d)) / "DEMO.LIB";
        // The library must leave at least 512 bytes of the capacity over, since DISK.ID lies on
        // the same disk.
        EXPECT_LE(fs::file_size(lib) + 512, 30720u) << d;
    }
    Ran l2 = run("list set/DISK2/DEMO.LIB");
    EXPECT_NE(l2.out.find("BIG.DAT"), std::string::npos);
    EXPECT_NE(l2.out.find("    2   no"), std::string::npos) << l2.out;  // fragment 2, not the last

    std::string next;
    // The further disks are given in ascending order, because the fragments are joined in the
    // order in which the libraries are named.
    for (int d = 2; d <= disks; ++d) next += " --next set/DISK" + std::to_string(d) + "/DEMO.LIB";
    Ran x = run("extract set/DISK1/DEMO.LIB -C out" + next);
    ASSERT_EQ(x.code, 0) << x.err;
    EXPECT_EQ(slurp(dir_ / "out" / "BIG.DAT"), big);
    EXPECT_EQ(slurp(dir_ / "out" / "README.TXT"), text(3000, 11));
    EXPECT_EQ(slurp(dir_ / "out" / "AFTER.TXT"), text(2000, 12));

    // Patterns may follow the --next libraries; each --next takes one library.
    Ran only = run("extract set/DISK1/DEMO.LIB -C only" + next + " 'big.*'");
    ASSERT_EQ(only.code, 0) << only.err;
    EXPECT_EQ(slurp(dir_ / "only" / "BIG.DAT"), big);
    // The pattern is applied to the whole chain of libraries, so the one file it selects is joined
    // from all its fragments and the others are not written.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "only"), fs::directory_iterator()), 1);

    // Without the following disks the split file cannot be completed.
    Ran alone = run("extract set/DISK1/DEMO.LIB -C lone");
    EXPECT_EQ(alone.code, 1);
    EXPECT_NE(alone.err.find("BIG.DAT"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "lone" / "BIG.DAT"));
    // Disks given out of order are refused by fragment number.
    Ran swapped = run("test set/DISK1/DEMO.LIB --next set/DISK3/DEMO.LIB --next set/DISK2/DEMO.LIB");
    EXPECT_EQ(swapped.code, 1);
    // After fragment 1 from disk 1 the tool meets disk 3, whose fragment has a later number, and
    // says which one it wanted.
    EXPECT_NE(swapped.err.find("expecting fragment 2"), std::string::npos) << swapped.err;

    Bytes script = slurp(dir_ / "set" / "DISKS.TXT");
    EXPECT_NE(script.find("@DEFINEDISK\n    @LABEL = \"Disk 1\"\n    @BEGINLIB DEMO.LIB\n        @FILE README.TXT\n"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("@LABEL = \"Disk 2\"\n    @BEGINLIB DEMO.LIB\n        @FILE BIG.DAT    // continues"),
              std::string::npos)
        << script;
    // The script gives the size of the whole file, 150000 + 70000 bytes, not that of a fragment.
    EXPECT_NE(script.find("@SIZE 220000"), std::string::npos);
    EXPECT_NE(script.find("@ENDLIB\n@ENDDISK"), std::string::npos);
}

TEST_F(Kaplib, ExtractionNeverWritesThroughAnEntryStandingAtItsNames) {
    // Built with member(), so the contents are known exactly and no packing step is involved.
    file("L.LIB", member("A.TXT", "new contents") + member("B.TXT", "bee") + member("D.TXT", "dee"));
    file("outside/SECRET", "untouched");
    fs::create_directories(dir_ / "out");
    // A link at the target name, one at the temporary name earlier versions used, and a
    // directory where a file is to go.
    fs::create_symlink(dir_ / "outside" / "SECRET", dir_ / "out" / "A.TXT");
    fs::create_symlink(dir_ / "outside" / "SECRET", dir_ / "out" / "B.TXT.kaplib-part");
    fs::create_directories(dir_ / "out" / "D.TXT");
    Ran x = run("extract L.LIB -C out");
    // The directory standing at D.TXT makes the run end with 1, but A.TXT and B.TXT are still
    // extracted, as the checks below show.
    EXPECT_EQ(x.code, 1);
    EXPECT_NE(x.err.find("D.TXT"), std::string::npos) << x.err;
    // Writing through either link would change this file. The entry at A.TXT is replaced by a
    // regular file instead, and the link at the .kaplib-part name is left as it was.
    EXPECT_EQ(slurp(dir_ / "outside" / "SECRET"), "untouched");
    EXPECT_FALSE(fs::is_symlink(dir_ / "out" / "A.TXT"));
    EXPECT_EQ(slurp(dir_ / "out" / "A.TXT"), "new contents");
    EXPECT_EQ(slurp(dir_ / "out" / "B.TXT"), "bee");
    EXPECT_TRUE(fs::is_directory(dir_ / "out" / "D.TXT"));
    // Nothing of the extraction's own is left behind, whatever failed.
    EXPECT_EQ(entries(dir_ / "out"), (std::vector<std::string>{"A.TXT", "B.TXT", "B.TXT.kaplib-part", "D.TXT"}));
}

TEST_F(Kaplib, ControlBytesFromALibraryNeverReachTheTerminal) {
    const std::string esc_name = "\x1b[2J.TXT";  // a refused name that clears a terminal
    // The same name is met on three paths to an error message: as a refused name, with an unknown
    // technique, and with its data cut short. In the last, 41 bytes of header and 4 of data are
    // cut to 43, so two data bytes remain.
    struct Case {
        const char* what;
        Bytes library;
    } cases[] = {
        {"refused name", member("GOOD.TXT", "x") + member(esc_name, "y")},
        {"unknown technique", member("GOOD.TXT", "x") + member(esc_name, "y", 0x5A6E, 0, 77)},
        {"cut short", member("GOOD.TXT", "x") + member(esc_name, "yyyy").substr(0, 43)},
    };
    for (const auto& c : cases) {
        file("E.LIB", c.library);
        for (const char* command : {"list E.LIB", "test E.LIB", "extract E.LIB -C out"}) {
            Ran r = run(command);
            EXPECT_EQ(r.code, 1) << c.what << ", " << command;
            // Both streams are searched, because a listing could print the name as easily as an
            // error message could.
            EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos) << c.what << ", " << command;
            // The escape byte must appear as the four characters \x1B, so the name can still be
            // recognised in the message.
            EXPECT_NE(r.err.find("\\x1B[2J"), std::string::npos) << c.what << ", " << command << ": " << r.err;
        }
    }
}

TEST_F(Kaplib, ZeroAndImpossibleDatesAreShownAsSuchAndNeverBecomeAFileTime) {
    // A DOS date is the years since 1980 shifted by 9, the month by 5, and the day; a time is the
    // hour shifted by 11, the minute by 5, and half the seconds. 20, 2 and 29 give 2000-02-29,
    // which exists, while day 30 does not. In HOUR25.TXT only the time is impossible, and the
    // whole stamp counts as invalid.
    struct Case {
        const char* name;
        uint16_t date, time;
        const char* listed;
    } cases[] = {
        {"ZERO.TXT", 0, 0, "-"},
        {"MONTH13.TXT", uint16_t(20 << 9 | 13 << 5 | 1), 0, "invalid"},
        {"DAY0.TXT", uint16_t(20 << 9 | 1 << 5 | 0), 0, "invalid"},
        {"FEB30.TXT", uint16_t(20 << 9 | 2 << 5 | 30), 0, "invalid"},
        {"HOUR25.TXT", uint16_t(20 << 9 | 1 << 5 | 1), uint16_t(25 << 11), "invalid"},
        {"GOOD.TXT", uint16_t(20 << 9 | 2 << 5 | 29), uint16_t(13 << 11 | 14 << 5 | 15), "2000-02-29"},
    };
    Bytes lib;
    for (const auto& c : cases) lib += member(c.name, "data", c.date, c.time);
    file("D.LIB", lib);
    Ran list = run("list D.LIB");
    Ran json = run("list --json D.LIB");
    ASSERT_EQ(list.code, 0);
    ASSERT_EQ(json.code, 0);
    auto members = nlohmann::json::parse(json.out).at("members");
    // Taken before the extraction, so a file written without a stored date must carry this time or
    // a later one. The second of tolerance below allows for a file system clock that lags
    // slightly.
    time_t before = time(nullptr);
    ASSERT_EQ(run("extract D.LIB -C out").code, 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(row(list.out, c.name).at(6), c.listed) << c.name;
        // The expected text tells the cases apart by length: a real date has 10 characters,
        // "invalid" 7 and "-" 1.
        bool valid = std::string(c.listed).size() > 7;
        // The JSON gives null both for a date of zero and for an impossible one; only the plain
        // listing tells the two apart.
        EXPECT_EQ(members.at(i).at("date").is_null(), !valid) << c.name;
        if (!valid) {
            EXPECT_GE(mtime(dir_ / "out" / c.name), before - 1) << c.name;
        }
    }
    // The time field holds 15 units of two seconds, hence 30 seconds.
    EXPECT_EQ(members.at(5).at("date"), "2000-02-29T13:14:30");
}

TEST_F(Kaplib, ValidDatesMakeTheRoundTripInEachTimestampsMode) {
    const time_t when = 1700000000;  // 2023-11-14 22:13:20 UTC, an even second
    set_mtime(file("A.TXT", "a"), when);
    // A zone of its own, so that local and UTC differ; no zone database needed.
    ::setenv("TZ", "XST5", 1);
    // The library is packed and extracted in the same mode under the same zone, so the original
    // time must come back exactly, although the two libraries store different clock times.
    for (const char* mode : {"local", "utc"}) {
        std::string lib = std::string(mode) + ".LIB";
        ASSERT_EQ(run("pack --timestamps " + std::string(mode) + " " + lib + " A.TXT").code, 0) << mode;
        ASSERT_EQ(run("extract --timestamps " + std::string(mode) + " " + lib + " -C " + mode).code, 0) << mode;
        EXPECT_EQ(mtime(dir_ / mode / "A.TXT"), when) << mode;
    }
    // XST5 lies five hours behind UTC: 22:13:20 is stored as 17:13:20 in local mode and unchanged
    // in utc mode.
    EXPECT_EQ(row(run("list local.LIB").out, "A.TXT").at(7), "17:13:20");
    EXPECT_EQ(row(run("list utc.LIB").out, "A.TXT").at(7), "22:13:20");
    // Under another zone the local date is read as local time there; UTC stays exact.
    ::setenv("TZ", "YST8", 1);
    ASSERT_EQ(run("extract --timestamps utc utc.LIB -C utc2").code, 0);
    EXPECT_EQ(mtime(dir_ / "utc2" / "A.TXT"), when);
    ASSERT_EQ(run("extract local.LIB -C local2").code, 0);
    // 17:13:20 read in a zone eight hours behind UTC is 01:13:20 UTC on the next day, three hours
    // later than the original. Local is also the mode used when none is given.
    EXPECT_EQ(mtime(dir_ / "local2" / "A.TXT"), when + 3 * 3600);
    ::unsetenv("TZ");
    // none: no date is stored, and none is given to the file written.
    ASSERT_EQ(run("pack --timestamps none none.LIB A.TXT").code, 0);
    EXPECT_EQ(row(run("list none.LIB").out, "A.TXT").at(6), "-");
    time_t before = time(nullptr);
    // The library holds a date here, but with none the file keeps the time at which it was
    // written.
    ASSERT_EQ(run("extract --timestamps none local.LIB -C none").code, 0);
    EXPECT_GE(mtime(dir_ / "none" / "A.TXT"), before - 1);
    // A mode in capitals is the same mode; an unknown one is named with the choices, in text.
    ASSERT_EQ(run("pack --timestamps NONE none2.LIB A.TXT").code, 0);
    EXPECT_EQ(row(run("list none2.LIB").out, "A.TXT").at(6), "-");
    Ran bad = run("extract --timestamps sometimes local.LIB");
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("sometimes not in {local,utc,none}"), std::string::npos) << bad.err;
    // The message must be plain text; a zero byte in it would show that something other than text
    // was printed.
    EXPECT_EQ(bad.err.find('\0'), std::string::npos);
    EXPECT_NE(run("pack --help").out.find("--timestamps local|utc|none How host times"), std::string::npos);
}

// pack and disks name each file packed on a terminal's standard error, one line overwriting
// the last and cleared at the end; elsewhere (a pipe, a file) they print nothing.
TEST_F(Kaplib, PackingShowsProgressOnATerminalOnly) {
    file("A.TXT", "a");
    file("B.TXT", text(5000));
    for (const char* command : {"pack T.LIB A.TXT B.TXT", "disks --out D --product P --version 1 A.TXT B.TXT"}) {
        // script(1) gives the command a terminal and writes what it shows to tty.txt.
        std::string cmd = "cd '" + dir_.string() + "' && script -q -e -c \"'" + kaplib_ + "' " + command +
                          "\" tty.txt >/dev/null 2>&1";
        // With -e script ends with the exit code of the command it ran, so a zero status also
        // means that packing succeeded.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << command;
        std::string tty = slurp(dir_ / "tty.txt");
        for (const char* shown : {"1/2: ", "2/2: ", "A.TXT", "B.TXT"})
            EXPECT_NE(tty.find(shown), std::string::npos) << command << ": " << tty;
        // The last line is wiped before anything else is written.
        std::size_t last = tty.rfind("2/2: "), wiped = tty.find("\r\033[K", last);
        // The carriage return and the erase sequence must follow the last progress text. The check
        // is fatal because the next line uses the position found.
        ASSERT_NE(wiped, std::string::npos) << command << ": " << tty;
        // No line feed between the last progress text and its wiping, so the terminal is left with
        // no trace of the progress line.
        EXPECT_EQ(tty.substr(last, wiped - last).find('\n'), std::string::npos) << command << ": " << tty;
        fs::remove_all(dir_ / "D");
    }
    // run() sends standard error to a file, which is no terminal, so it must stay empty.
    Ran piped = run("pack U.LIB A.TXT B.TXT");
    EXPECT_EQ(piped.code, 0);
    EXPECT_EQ(piped.err, "");
}

TEST_F(Kaplib, PatternsJsonAndBareNamesInListTestAndExtract) {
    file("L.LIB", member("README.TXT", "read me") + member("SETUP.EXE", "MZ") + member("NOTES.TXT", "notes") +
                      member("BAD.TXT", "bad"));
    // The data lengths are 7, 2 and 5 bytes, each after a 41-byte header, and a fourth header
    // follows: byte 178.
    damage(dir_ / "L.LIB", 41 + 7 + 41 + 2 + 41 + 5 + 41);  // the first data byte of BAD.TXT
    Ran list = run("list --json L.LIB '*.txt'");
    ASSERT_EQ(list.code, 0) << list.err;
    auto doc = nlohmann::json::parse(list.out);
    // SETUP.EXE does not match. The damaged BAD.TXT is listed and the exit code is 0, since
    // listing does not check the data; the test command below does.
    ASSERT_EQ(doc.at("members").size(), 3u);
    const auto& first = doc["members"][0];
    for (const char* field :
         {"name", "size", "stored", "technique", "fragment", "last", "date", "crc_stored", "crc_expanded", "offset"})
        EXPECT_TRUE(first.contains(field)) << field;
    EXPECT_EQ(first["name"], "README.TXT");
    // The offset is that of the member's header: two headers and 7 + 2 bytes of data lie before
    // NOTES.TXT, which gives 91.
    EXPECT_EQ(doc["members"][1]["offset"], 41 + 7 + 41 + 2);
    EXPECT_EQ(doc["members"][2]["name"], "BAD.TXT");

    // The names come in library order, not in the order of the patterns, and with -q nothing else
    // is printed.
    EXPECT_EQ(run("list -q L.LIB '*.txt' 'setup.*'").out, "README.TXT\nSETUP.EXE\nNOTES.TXT\nBAD.TXT\n");
    Ran test = run("test --json L.LIB '*.TXT'");
    EXPECT_EQ(test.code, 1);
    auto tested = nlohmann::json::parse(test.out);
    ASSERT_EQ(tested.at("members").size(), 3u);
    EXPECT_EQ(tested["members"][0]["verdict"], "ok");
    EXPECT_EQ(tested["members"][2]["verdict"], "damaged");
    EXPECT_EQ(tested["errors"].size(), 1u);
    // The damaged BAD.TXT is not selected by these patterns, so it does not affect the exit code.
    Ran bare = run("test -q L.LIB 'n*.*' 'r*.*'");
    EXPECT_EQ(bare.code, 0);
    EXPECT_EQ(bare.out, "README.TXT\nNOTES.TXT\n");
    ASSERT_EQ(run("extract L.LIB -C out 'n*.*' 'r*.*'").code, 0);
    EXPECT_EQ(entries(dir_ / "out"), (std::vector<std::string>{"NOTES.TXT", "README.TXT"}));
    // A pattern that selects nothing is reported as an error, so that a mistyped pattern is not
    // taken for success.
    for (const char* command : {"list L.LIB '*.com'", "test L.LIB '*.com'", "extract L.LIB -C none '*.com'"}) {
        Ran none = run(command);
        EXPECT_EQ(none.code, 1) << command;
        EXPECT_NE(none.err.find("no sub-file matches"), std::string::npos) << command;
    }
}

TEST_F(Kaplib, VersionNamesTheToolAndItsRevision) {
    Ran v = run("--version");
    EXPECT_EQ(v.code, 0);
    // rfind from position 0 tests for a prefix: the line has to begin with the tool's name.
    EXPECT_EQ(v.out.rfind("kaplib ", 0), 0u) << v.out;
    EXPECT_NE(v.out.find(" ("), std::string::npos) << v.out;
    EXPECT_EQ(v.out.back(), '\n');
}

TEST_F(Kaplib, NationalNamesArePackedInTheCodePageAndComeBackAsUtf8) {
    // Each case gives the host name, the name shown and the stored bytes. Some literals are split
    // after a hex escape, because in "\x80" followed by ADE the compiler would read the letters as
    // more hex digits.
    struct Case {
        const char* codepage;
        const char* host;    // the file packed, UTF-8
        const char* shown;   // listed and extracted, UTF-8
        const char* stored;  // the bytes of the member's name
    } cases[] = {
        {"437", "MÜNZE.TXT", "MÜNZE.TXT", "M\x9aNZE.TXT"},
        {"437", "münze2.txt", "MÜNZE2.TXT", "M\x9aNZE2.TXT"},  // upper case in the code page
        {"437", "façade.txt", "FAÇADE.TXT",
         "FA\x80"
         "ADE.TXT"},
        {"437", "ÄÖÜÉ.ÑÇÅ", "ÄÖÜÉ.ÑÇÅ", "\x8e\x99\x9a\x90.\xa5\x80\x8f"},  // nothing but high bytes
        {"850", "ÆØÅ.DAT", "ÆØÅ.DAT", "\x92\x9d\x8f.DAT"},
        {"932", "ニa.txt", "ニA.TXT",
         "\x83\x6a"
         "A.TXT"},  // a second byte 6Ah ('j') stays as it is
    };
    for (const auto& c : cases) {
        std::string cp = std::string(" --codepage ") + c.codepage;
        fs::remove_all(dir_ / "out");
        file(c.host, "contents of " + std::string(c.host));
        ASSERT_EQ(run("pack N.LIB '" + std::string(c.host) + "'" + cp).code, 0) << c.host;
        // The library begins with its first member's header, and the name begins at byte 26 there,
        // so the stored bytes can be compared without the tool's help.
        EXPECT_EQ(slurp(dir_ / "N.LIB").substr(26, std::strlen(c.stored)), c.stored) << c.host;
        EXPECT_EQ(run("list -q N.LIB" + cp).out, std::string(c.shown) + "\n") << c.host;
        EXPECT_EQ(run("test -q N.LIB" + cp).out, std::string(c.shown) + "\n") << c.host;
        ASSERT_EQ(run("extract N.LIB -C out" + cp).code, 0) << c.host;
        EXPECT_EQ(slurp(dir_ / "out" / c.shown), "contents of " + std::string(c.host)) << c.host;
        // Packing appends to a library that exists, so without this the next case would find the
        // previous member first.
        fs::remove(dir_ / "N.LIB");
    }
    // Patterns are host text too, matched in the code page's case.
    file("A.TXT", "a");
    // No code page is given, so the default applies, which the refusal below names as 437.
    // MÜNZE.TXT is still there from the first case above.
    ASSERT_EQ(run("pack P.LIB MÜNZE.TXT A.TXT").code, 0);
    EXPECT_EQ(run("list -q P.LIB 'mü*.*'").out, "MÜNZE.TXT\n");
    // A character the code page lacks is refused when packing.
    Ran lacking = run("pack Q.LIB ÆØÅ.DAT");
    // ÆØÅ.DAT was packed in code page 850 above; 437 has no Ø, so the same file is refused here
    // and not stored under some substitute.
    EXPECT_EQ(lacking.code, 2);
    EXPECT_NE(lacking.err.find("code page 437"), std::string::npos) << lacking.err;
    EXPECT_EQ(run("list --codepage 12345 P.LIB").code, 2);
}

TEST_F(Kaplib, ARefusedMemberNameIsNamedAndEveryOtherMemberStillServed) {
    file("R.LIB",
         member("FIRST.TXT", "1") + member("A+B.TXT", "2") + member("BAD\x01.TXT", "3") + member("M\x9aNZE.TXT", "4"));
    // The plus sign and the control byte make two names refused. Both are reported, the control
    // byte as an escape, while the members before and after them are still listed.
    Ran list = run("list -q R.LIB");
    EXPECT_EQ(list.code, 1);
    EXPECT_EQ(list.out, "FIRST.TXT\nMÜNZE.TXT\n");
    EXPECT_NE(list.err.find("\"A+B.TXT\""), std::string::npos) << list.err;
    EXPECT_NE(list.err.find("\"BAD\\x01.TXT\""), std::string::npos) << list.err;
    Ran test = run("test -q R.LIB");
    EXPECT_EQ(test.code, 1);
    EXPECT_EQ(test.out, "FIRST.TXT\nMÜNZE.TXT\n");
    EXPECT_NE(test.err.find("A+B.TXT"), std::string::npos) << test.err;
    EXPECT_EQ(run("extract R.LIB -C out").code, 1);
    // Only the two acceptable names reach the disk, and the stored byte 9A becomes Ü in the host's
    // file name.
    EXPECT_EQ(entries(dir_ / "out"), (std::vector<std::string>{"FIRST.TXT", "MÜNZE.TXT"}));
}

}  // namespace

// A set made by disks: three disks, BIG.DAT split over disks 1 and 2, MID.DAT over 2 and 3.
class KaplibSet : public Kaplib {
protected:
    void SetUp() override {
        Kaplib::SetUp();
        // A GTEST_SKIP in the base returns only from the base's SetUp. Without this check the
        // lines below would go on with an empty dir_.
        if (IsSkipped()) return;
        // Noise keeps the layout predictable. BIG.DAT exceeds one disk of 100000 bytes, and both
        // noise files together exceed two; with the 16000 bytes of text the total is about 256000,
        // which three disks hold.
        big_ = noise(150000, 21);
        mid_ = noise(90000, 22);
        file("in/README.TXT", text(12000, 23));
        file("in/BIG.DAT", big_);
        file("in/MID.DAT", mid_);
        file("in/AFTER.TXT", text(4000, 24));
        for (const char* f : {"README.TXT", "BIG.DAT", "MID.DAT", "AFTER.TXT"}) set_mtime(dir_ / "in" / f, 1700000000);
    }
    // The order of the files and the capacity are fixed, because the tests count on the split they
    // produce. Options such as --image go into extra, before the files.
    Ran make(const std::string& out, const std::string& extra = "") {
        return run("disks --out " + out + " --capacity 100000 --product \"Demo Pack\" --version 1.0 " + extra +
                   " in/README.TXT in/BIG.DAT in/MID.DAT in/AFTER.TXT");
    }
    // The extracted files of `source` are the originals.
    void expect_extracts(const std::string& source, const std::string& to) {
        Ran x = run("extract " + source + " -C " + to);
        // A fatal assertion in a helper returns only from the helper; the failure is recorded, but
        // the calling test goes on with its next source.
        ASSERT_EQ(x.code, 0) << source << ": " << x.err;
        EXPECT_EQ(slurp(dir_ / to / "BIG.DAT"), big_) << source;
        EXPECT_EQ(slurp(dir_ / to / "MID.DAT"), mid_) << source;
        EXPECT_EQ(slurp(dir_ / to / "README.TXT"), text(12000, 23)) << source;
        EXPECT_EQ(slurp(dir_ / to / "AFTER.TXT"), text(4000, 24)) << source;
    }
    // The shell's command -v succeeds when the tool can be found; tests use this to skip instead
    // of failing where it is not installed.
    static bool have(const std::string& tool) {
        return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
    }
    // The redirections bind to the last command of the string only, and they come after any
    // redirection of its own, which they override. A command that writes its output to a file
    // therefore needs braces.
    bool sh(const std::string& command) {
        return std::system(("cd '" + dir_.string() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
    }

    // Kept as members because several tests compare against them; the two small texts are
    // generated again where needed.
    Bytes big_, mid_;
};

TEST_F(KaplibSet, ASetIsListedTestedAndExtractedAsOne) {
    ASSERT_EQ(make("set").code, 0);
    ASSERT_TRUE(fs::exists(dir_ / "set" / "DISK3"));
    // Exactly three disks: the disk numbers expected below rest on this layout.
    ASSERT_FALSE(fs::exists(dir_ / "set" / "DISK4"));
    Ran l = run("list set");
    ASSERT_EQ(l.code, 0) << l.err;
    // The last column of a set's listing names the disks on which a file has fragments.
    EXPECT_EQ(row(l.out, "BIG.DAT").back(), "1,2") << l.out;
    EXPECT_EQ(row(l.out, "MID.DAT").back(), "2,3") << l.out;
    EXPECT_EQ(row(l.out, "README.TXT").back(), "1");
    // One heading and four files. A split file's continuation gets no line of its own.
    EXPECT_EQ(std::count(l.out.begin(), l.out.end(), '\n'), 5) << l.out;  // each file once
    // Lists one disk's library alone, where the stored size is that of the fragment on that disk;
    // the set's listing must give the sum for disks 1 and 2.
    auto stored_in = [&](int disk) {
        return std::stoul(row(run("list set/DISK" + std::to_string(disk) + "/FILES.LIB").out, "BIG.DAT").at(1));
    };
    EXPECT_EQ(std::stoul(row(l.out, "BIG.DAT")[1]), stored_in(1) + stored_in(2))
        << "the stored bytes of both fragments";

    // The same set named disk by disk, and the disk folders with --next.
    EXPECT_EQ(run("list set/DISK1 --next set/DISK2 --next set/DISK3").out, l.out);
    EXPECT_EQ(run("list set/DISK1/FILES.LIB --next set/DISK2/FILES.LIB --next set/DISK3/FILES.LIB").out, l.out);

    auto json = nlohmann::json::parse(run("list set --json").out);
    ASSERT_EQ(json["members"].size(), 4u);
    EXPECT_EQ(json["members"][1]["name"], "BIG.DAT");
    EXPECT_EQ(json["members"][1]["disks"], nlohmann::json::array({1, 2}));
    // The joined file counts as complete, although its first fragment alone is not the last.
    EXPECT_EQ(json["members"][1]["last"], true);
    EXPECT_EQ(json["members"][2]["disks"], nlohmann::json::array({2, 3}));
    auto tested = nlohmann::json::parse(run("test set --json").out);
    EXPECT_EQ(tested["members"][2]["disks"], nlohmann::json::array({2, 3}));
    EXPECT_EQ(tested["members"][2]["verdict"], "ok");

    Ran t = run("test set '*.dat'");
    EXPECT_EQ(t.code, 0) << t.err;
    // BIG.DAT and MID.DAT match, each counted once although they have four fragments between them.
    EXPECT_NE(t.out.find("2 files ok"), std::string::npos) << t.out;
    expect_extracts("set", "out");

    // A plain library keeps its own listing: fragments, no DISKS column.
    Ran one = run("list set/DISK2/FILES.LIB");
    EXPECT_EQ(one.out.find("DISKS"), std::string::npos);
    // A heading and two fragments: the end of BIG.DAT and the beginning of MID.DAT.
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 3) << one.out;
}

TEST_F(KaplibSet, InfoShowsEachDiskAndFlagsAGapOrALabelGivenTwice) {
    ASSERT_EQ(make("set").code, 0);
    Ran i = run("info set");
    ASSERT_EQ(i.code, 0) << i.err;
    EXPECT_NE(i.out.find("set/DISK2:\n  label   Disk 2\n  product Demo Pack\n  version 1.0\n  library FILES.LIB"),
              std::string::npos)
        << i.out;

    fs::copy(dir_ / "set", dir_ / "twice", fs::copy_options::recursive);
    // The copy is in a folder called DISK4, but its DISK.ID still says "Disk 3". The duplicate is
    // recognised by the label, not by the folder's name.
    fs::copy(dir_ / "twice" / "DISK3", dir_ / "twice" / "DISK4", fs::copy_options::recursive);
    Ran twice = run("info twice");
    EXPECT_EQ(twice.code, 1);
    EXPECT_NE(twice.err.find("\"Disk 3\" is given twice"), std::string::npos) << twice.err;

    // The first and third disks remain, so the numbers show a gap. The disks that are there are
    // still described, as the check on DISK3 shows.
    fs::remove_all(dir_ / "set" / "DISK2");
    Ran gap = run("info set");
    EXPECT_EQ(gap.code, 1);
    EXPECT_NE(gap.err.find("disk 2 is missing"), std::string::npos) << gap.err;
    EXPECT_NE(gap.out.find("set/DISK3:"), std::string::npos);
    // Without its middle disk the split files cannot be completed: named, exit 1.
    Ran l = run("list set");
    EXPECT_EQ(l.code, 1);
    EXPECT_NE(l.err.find("BIG.DAT"), std::string::npos) << l.err;
    EXPECT_EQ(run("extract set -C out").code, 1);
    // Disk 1 holds the beginning of BIG.DAT, but no incomplete file may be left under its name.
    EXPECT_FALSE(fs::exists(dir_ / "out" / "BIG.DAT"));
}

TEST_F(KaplibSet, ImagesFromDisksAndFromMtoolsGiveWhatTheFoldersGive) {
    for (const char* tool : {"mformat", "mcopy", "mdir", "fsck.fat", "bsdtar", "gzip"})
        if (!have(tool)) GTEST_SKIP() << tool << " is missing (mtools, dosfstools, libarchive-tools, gzip)";
    ASSERT_EQ(make("set").code, 0);
    Ran made = make("img", "--image");
    ASSERT_EQ(made.code, 0) << made.err;
    // This listing of the plain folders is the reference for the other sources: images, zips and
    // compressed images must produce the same text.
    Ran folders = run("list set");
    for (int d = 1; d <= 3; ++d) {
        std::string n = std::to_string(d);
        std::string image = "img/DISK" + n + ".IMG";
        EXPECT_EQ(fs::file_size(dir_ / image), 163840u) << "100000 bytes fit a 160 KB floppy";
        // With -n fsck.fat only checks and changes nothing, so the image used below is the one
        // that disks wrote.
        EXPECT_TRUE(sh("fsck.fat -n " + image)) << image;
        EXPECT_TRUE(sh("mdir -i " + image + " ::FILES.LIB"));
        // The library is copied out with mtools and compared byte for byte with the one in the
        // folder set: making an image must not change the packing.
        EXPECT_TRUE(sh("mcopy -n -i " + image + " ::FILES.LIB back" + n + ".LIB && cmp back" + n + ".LIB set/DISK" + n +
                       "/FILES.LIB"));
        // The same disk made by mtools, and zipped one image a disk.
        fs::create_directories(dir_ / "mt");
        // The same files on a 1.44 MB floppy made by mtools, larger than the 160 KB one above,
        // show that the reader does not depend on kaplib's own layout.
        ASSERT_TRUE(sh("mformat -C -f 1440 -v DISK" + n + " -i mt/DISK" + n + ".IMA :: && mcopy -i mt/DISK" + n +
                       ".IMA set/DISK" + n + "/DISK.ID set/DISK" + n + "/FILES.LIB ::/"));
        ASSERT_TRUE(sh("bsdtar --format zip -C img -cf DISK" + n + ".IMZ DISK" + n + ".IMG"));
        // The braces keep gzip's own redirection inside. sh() adds a redirection to /dev/null, and
        // the later one would win and leave the .GZ file empty.
        ASSERT_TRUE(sh("{ gzip -c mt/DISK" + n + ".IMA > DISK" + n + ".IMA.GZ; }"));
    }
    // The members go in as 3, 1, 2, so the set can be read only if the disks are put in order by
    // name.
    ASSERT_TRUE(sh("bsdtar --format zip -C img -cf set.zip DISK3.IMG DISK1.IMG DISK2.IMG"));
    // Kept for the check at the end that reading an image leaves it unchanged.
    Bytes before = slurp(dir_ / "mt" / "DISK2.IMA");
    for (const std::string source :
         {"img", "img/DISK1.IMG --next img/DISK2.IMG --next img/DISK3.IMG", "mt", "set.zip",
          "DISK1.IMZ --next DISK2.IMZ --next DISK3.IMZ", "DISK1.IMA.GZ --next DISK2.IMA.GZ --next DISK3.IMA.GZ"}) {
        Ran l = run("list " + source);
        EXPECT_EQ(l.code, 0) << source << ": " << l.err;
        EXPECT_EQ(l.out, folders.out) << source;
        Ran t = run("test " + source);
        EXPECT_EQ(t.code, 0) << source << ": " << t.err;
        EXPECT_NE(t.out.find("4 files ok"), std::string::npos) << source;
    }
    expect_extracts("img", "from-img");
    expect_extracts("mt", "from-mtools");
    expect_extracts("set.zip", "from-zip");
    // A FAT16 hard-disk image (mkfs.fat) holding the three disks' libraries in its root.
    if (have("mkfs.fat")) {
        ASSERT_TRUE(sh("mkfs.fat -C -F 16 hd.img 32768"));
        ASSERT_TRUE(
            sh("cp set/DISK1/FILES.LIB A.LIB && cp set/DISK2/FILES.LIB B.LIB && cp set/DISK3/FILES.LIB C.LIB && "
               "mcopy -i hd.img A.LIB B.LIB C.LIB ::/"));
        Ran hd = run("list hd.img");
        EXPECT_EQ(hd.code, 0) << hd.err;
        // Only the names are compared here, since the full listing differs in its DISKS column:
        // the three libraries lie on one medium, so that column reads 1.
        EXPECT_EQ(run("list -q hd.img").out, run("list -q set").out) << "its libraries in name order";
        EXPECT_EQ(row(hd.out, "MID.DAT").back(), "1") << "one disk";
        expect_extracts("hd.img", "from-hd");
    }
    // A zip of the disk folders themselves is the same set.
    ASSERT_TRUE(sh("bsdtar --format zip -C set -cf folders.zip DISK2 DISK1 DISK3"));
    // Here too the folders went in out of order, as 2, 1, 3, and the listing must match the
    // reference exactly.
    EXPECT_EQ(run("list folders.zip").out, folders.out);
    expect_extracts("folders.zip", "from-folders-zip");
    Ran info = run("info set.zip");
    EXPECT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("set.zip/DISK2.IMG:\n  label   Disk 2"), std::string::npos) << info.out;

    // An image that holds no FAT volume is refused as the installer refuses it as a medium
    // (exit 2), in one line; one cut short in its files is damaged (exit 1) and names each file
    // it cannot give, each line naming the image.
    file("junk.img", noise(5000, 40));
    Bytes whole = slurp(dir_ / "img" / "DISK1.IMG");
    // 40000 of 163840 bytes keep the boot sector, the FATs and the directory, so the image still
    // reads as a volume, while the later clusters of its files are gone.
    file("cut.img", whole.substr(0, 40000));
    for (auto [bad, code] : {std::pair{"junk.img", 2}, std::pair{"cut.img", 1}}) {
        Ran r = run(std::string("list ") + bad);
        EXPECT_EQ(r.code, code) << bad;
        std::istringstream lines(r.err);
        int count = 0;
        // Counts the lines while checking that each names the image; at least one is required, and
        // exactly one for the image that holds no volume at all.
        for (std::string line; std::getline(lines, line); ++count) EXPECT_NE(line.find(bad), std::string::npos) << line;
        EXPECT_GE(count, 1) << bad;
        if (std::string(bad) == "junk.img") EXPECT_EQ(count, 1) << r.err;
    }

    // Images are only read: the sources are unchanged, and a capacity no floppy holds is refused.
    EXPECT_EQ(slurp(dir_ / "mt" / "DISK2.IMA"), before);
    Ran huge = run("disks --out huge --image --capacity 3000000 --product P --version 1 in/README.TXT");
    // 3000000 bytes are more than the 2.88 MB floppy holds, so no image size fits and the request
    // counts as a usage error.
    EXPECT_EQ(huge.code, 2);
    EXPECT_NE(huge.err.find("2.88 MB"), std::string::npos) << huge.err;
}

// One file of an image that cannot be read (its chain disagrees with its size) is named, and
// every other file of the image is still listed, tested and extracted; the exit code says so.
TEST_F(KaplibSet, ADamagedFileInAnImageIsNamedAndTheOthersServed) {
    for (const char* tool : {"mformat", "mcopy"})
        if (!have(tool)) GTEST_SKIP() << tool << " is missing (mtools)";
    ASSERT_EQ(run("pack in/A.LIB in/README.TXT in/AFTER.TXT").code, 0);
    file("JUNK.TXT", text(3000, 25));
    // JUNK.TXT is no library. It lies beside A.LIB so that one unreadable file can be told from
    // the good library on the same image.
    ASSERT_TRUE(sh("mformat -C -f 1440 -v DISK1 -i d.img :: && mcopy -i d.img in/A.LIB JUNK.TXT ::/"));
    Bytes image = slurp(dir_ / "d.img");
    // Directory entries hold the name padded to eight characters and the extension to three,
    // without a dot.
    auto at = image.find("JUNK    TXT");
    ASSERT_NE(at, Bytes::npos);
    // The size takes bytes 28 to 31 of the entry, low byte first. 3000 is 0BB8h, and with 40h in
    // byte 29 it becomes 40B8h, or 16568, more than the clusters in the file's chain can hold.
    image[at + 29] = char(0x40);  // 16 KB more than its chain holds
    file("d.img", image);

    const std::string named = "d.img: JUNK.TXT: cannot be read: General failure";
    Ran l = run("list d.img");
    EXPECT_EQ(l.code, 1);
    EXPECT_NE(l.err.find(named), std::string::npos) << l.err;
    // The good library's members are listed even though the exit code is 1.
    EXPECT_FALSE(row(l.out, "README.TXT").empty()) << l.out;
    EXPECT_FALSE(row(l.out, "AFTER.TXT").empty()) << l.out;
    auto json = nlohmann::json::parse(run("list d.img --json").out);
    EXPECT_EQ(json["members"].size(), 2u);
    // The JSON holds the same message as standard error, as the only entry of its errors.
    EXPECT_EQ(json["errors"], nlohmann::json::array({named}));
    EXPECT_EQ(run("test d.img").code, 1);
    Ran x = run("extract d.img -C out");
    EXPECT_EQ(x.code, 1);
    EXPECT_NE(x.err.find(named), std::string::npos) << x.err;
    EXPECT_EQ(slurp(dir_ / "out" / "README.TXT"), text(12000, 23));
    EXPECT_EQ(slurp(dir_ / "out" / "AFTER.TXT"), text(4000, 24));
    EXPECT_EQ(run("info d.img").code, 1);
}

// Each standard floppy: the smallest that holds the capacity is chosen, and a disk filled to
// that capacity is a clean FAT12 volume to dosfstools and mtools.
TEST_F(KaplibSet, DisksImagesTakeTheSmallestFloppyThatHoldsTheCapacity) {
    for (const char* tool : {"mdir", "mcopy", "fsck.fat"})
        if (!have(tool)) GTEST_SKIP() << tool << " is missing (mtools, dosfstools)";
    // data_bytes is what remains of the image for files after the boot sector, the FATs and the
    // root directory. A 1.44 MB floppy has 2880 sectors, of which 33 go to these, and 2847 sectors
    // of 512 bytes are 1457664.
    struct Floppy {
        uint64_t data_bytes, image_bytes;
    };
    const Floppy floppies[] = {{160256, 163840}, {179712, 184320},   {322560, 327680},   {362496, 368640},
                               {730112, 737280}, {1213952, 1228800}, {1457664, 1474560}, {2931712, 2949120}};
    // 400000 bytes of noise need several of the four smallest floppies but fit on one of the
    // larger ones, so both split and whole files are extracted below.
    Bytes data = noise(400000, 31);
    file("fill/DATA.BIN", data);
    for (const auto& f : floppies) {
        // The full capacity and 5000 bytes less must both choose the same floppy, as the next
        // smaller one is too small for either: 362496 - 5000 is 357496, above the 322560 of the
        // size before.
        for (uint64_t capacity : {f.data_bytes, f.data_bytes - 5000}) {
            std::string out = "f";
            out += std::to_string(capacity);  // "f" + a temporary trips a false -Wrestrict in GCC 12 at -O3
            Ran r = run("disks --image --level 1 --out " + out + " --capacity " + std::to_string(capacity) +
                        " --product P --version 1 fill/DATA.BIN");
            ASSERT_EQ(r.code, 0) << capacity << ": " << r.err;
            fs::path first = dir_ / out / "DISK1.IMG";
            EXPECT_EQ(fs::file_size(first), f.image_bytes) << capacity;
            EXPECT_TRUE(sh("fsck.fat -n " + out + "/DISK1.IMG")) << capacity;
            EXPECT_TRUE(sh("mcopy -n -i " + out + "/DISK1.IMG ::DISK.ID " + out + "/id.txt"));
            EXPECT_EQ(slurp(dir_ / out / "id.txt"), "P\r\n1\r\nDisk 1\r\n");
            Ran x = run("extract " + out + " -C " + out + "/x");
            ASSERT_EQ(x.code, 0) << capacity << ": " << x.err;
            EXPECT_EQ(slurp(dir_ / out / "x" / "DATA.BIN"), data) << capacity;
        }
        // One byte more than this floppy holds must lead to a larger image. After the largest
        // there is none, so that case must be refused.
        Ran bigger = run("disks --image --level 1 --out g --capacity " + std::to_string(f.data_bytes + 1) +
                         " --product P --version 1 in/README.TXT");
        if (f.data_bytes == floppies[7].data_bytes) {
            EXPECT_EQ(bigger.code, 2);
        } else {
            ASSERT_EQ(bigger.code, 0) << bigger.err;
            EXPECT_GT(fs::file_size(dir_ / "g" / "DISK1.IMG"), f.image_bytes);
        }
        // Cleared so that the image examined in the next round cannot be one left over from this
        // round.
        fs::remove_all(dir_ / "g");
    }
}

// A source refused before anything is listed still gives the JSON document, the refusal in its
// errors, with the exit code of the refusal.
TEST_F(Kaplib, JsonNamesARefusedSourceInItsErrors) {
    // The first file begins with a zip's signature and goes on with text; the second is a single
    // sector of zeros, which describes no FAT volume.
    file("bad.zip", std::string("PK\3\4") + "not really a zip");
    file("empty.img", std::string(512, '\0'));
    struct Case {
        const char* source;
        int code;
        const char* error;
    } cases[] = {
        {"missing.lib", 2, "missing.lib: does not exist"},
        {"bad.zip", 2, "cannot read the archive 'bad.zip'"},
        {"empty.img", 2, "empty.img"},
    };
    for (const char* command : {"list --json ", "test --json "})
        for (const auto& c : cases) {
            Ran r = run(std::string(command) + c.source);
            EXPECT_EQ(r.code, c.code) << command << c.source << ": " << r.err;
            nlohmann::json document;
            // The output has to parse even though the source was refused. The assertion turns a
            // parse error into a failure that shows the text.
            ASSERT_NO_THROW(document = nlohmann::json::parse(r.out)) << command << c.source << ": " << r.out;
            EXPECT_EQ(document["library"], c.source);
            EXPECT_TRUE(document["members"].empty());
            // One refusal gives exactly one error, and the list of members is present but empty,
            // so a reader of the JSON needs no special case.
            ASSERT_EQ(document["errors"].size(), 1u) << r.out;
            EXPECT_NE(document["errors"][0].get<std::string>().find(c.error), std::string::npos) << r.out;
        }
}

namespace {

// The one line a failing run writes: its exit code and its standard error, which must be that
// line alone.
struct OneLine {
    const char* what;
    std::string args;
    int code;
    // The expected text without its line feed. The test adds that and compares the whole of
    // standard error, so an extra line fails too.
    std::string line;
};

}  // namespace

TEST_F(KaplibSet, EachRefusalIsOneLineWithTheExitCodeOfItsKind) {
    if (!have("bsdtar")) GTEST_SKIP() << "bsdtar is missing (libarchive-tools)";
    file("README.TXT", "read me");
    // An empty zip consists of its end record alone: the signature and 18 zero bytes, which state
    // that it has no entries.
    file("empty.zip", Bytes("PK\x05\x06", 4) + Bytes(18, '\0'));
    file("text/A.TXT", "a");
    file("text/B.TXT", "b");
    ASSERT_TRUE(sh("bsdtar --format zip -C text -cf text.zip A.TXT B.TXT"));
    file("junk.img", noise(5000, 40));
    file("P.LIB", member("M\x9aNZE.TXT", "coins") + member("A.TXT", "a"));
    file("taken.img", "x");
    // This stands at the name under which format prepares w.img. It belongs to someone else, so
    // format has to stop instead of overwriting it.
    file("w.img.part", "someone's");
    // Sources and arguments that cannot be used end with 2; a sound library in which no name
    // matches ends with 1. The table covers messages from the option parser as well as the tool's
    // own.
    const OneLine cases[] = {
        {"an empty archive", "list empty.zip", 2, "kaplib: empty.zip: the archive is empty: no disk image, no library"},
        {"an archive of plain files", "test text.zip", 2,
         "kaplib: text.zip: holds no library: the archive holds 2 files (A.TXT, B.TXT) and no disk image"},
        {"the same, for info", "info text.zip", 2,
         "kaplib: text.zip: holds no library: the archive holds 2 files (A.TXT, B.TXT) and no disk image"},
        {"no FAT volume", "extract junk.img", 2,
         "kaplib: 'junk.img' is not a FAT disk image: its boot sector holds no FAT parameters"},
        {"a file that does not exist", "pack t.lib /nonexistent", 2, "kaplib: /nonexistent: does not exist"},
        {"a source that does not exist", "list nothere.lib", 2, "kaplib: nothere.lib: does not exist"},
        {"--out names a file", "disks --out README.TXT --product P --version 1 README.TXT", 2,
         "kaplib: --out README.TXT: not a directory"},
        {"the command line library's own", "list", 2, "kaplib: SOURCE is required"},
        {"an option without its value", "list P.LIB --next", 2, "kaplib: --next: 1 required TEXT missing"},
        {"an unknown command", "frobnicate", 2, "kaplib: The following argument was not expected: frobnicate"},
        {"a pattern that wants .*", "list P.LIB 'm*'", 1,
         "kaplib: P.LIB: no sub-file matches; m* matches names without an extension, as @FILE does; m*.* matches all"},
        {"a pattern that matches nothing", "extract P.LIB 'x*.*' -C out", 1, "kaplib: P.LIB: no sub-file matches"},
        {"format over a file", "format taken.img --size 1.44M", 2,
         "kaplib: taken.img: exists (format makes a new image; give a new name)"},
        {"format's work file taken", "format w.img --size 1.44M", 2, "kaplib: w.img.part: cannot create: File exists"},
        {"format into no folder", "format none/x.img --size 1.44M", 2, "kaplib: none: does not exist"},
        {"a hard disk too small", "format small.img --size 2M", 2,
         "kaplib: --size 2M: too small for a FAT16 hard disk (3M at least)"},
        {"a hard disk too large", "format large.img --size 600M", 2,
         "kaplib: --size 600M: larger than a hard disk of 1024 cylinders (504M)"},
    };
    for (const auto& c : cases) {
        Ran r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.err, c.line + "\n") << c.what;
    }
    // A refused size must leave no image behind, and the two files that stood in format's way must
    // keep their contents.
    EXPECT_FALSE(fs::exists(dir_ / "small.img"));
    EXPECT_EQ(slurp(dir_ / "taken.img"), "x");
    EXPECT_EQ(slurp(dir_ / "w.img.part"), "someone's");
    Ran bare = run("");  // no command: the commands named, in one line
    EXPECT_EQ(bare.code, 2);
    // Only the beginning is compared here, and the line count after it shows that the message is
    // still a single line.
    EXPECT_EQ(bare.err.rfind("kaplib: give a command: pack, list, extract, test, info, disks", 0), 0u) << bare.err;
    EXPECT_EQ(std::count(bare.err.begin(), bare.err.end(), '\n'), 1) << bare.err;

    // The installer refuses the same media with the same code.
    const char* installer = std::getenv("KAPLORE_BIN");
    // A plain return, not a skip: the checks above have already run, and only the comparison with
    // the installer needs its binary.
    if (!installer || !fs::exists(installer)) return;
    fs::create_directories(dir_ / "c");
    for (const char* medium : {"empty.zip", "junk.img"}) {
        std::string command = "cd '" + dir_.string() + "' && '" + installer +
                              "' --headless --drive A=floppy:" + medium + " --drive C=c >/dev/null 2>&1";
        int status = std::system(command.c_str());
        // The expected value is not written down but taken from kaplib's own run on the same
        // medium, so the two programs must agree.
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, run(std::string("list ") + medium).code) << medium;
    }
}

TEST_F(KaplibSet, TestNamesTheDiskOfTheDamagedFragmentAndSumsUp) {
    ASSERT_EQ(make("set").code, 0);
    Ran sound = run("test set");
    EXPECT_EQ(sound.code, 0) << sound.err;
    EXPECT_EQ(sound.out, "set: 4 files ok\n");
    // BIG.DAT begins on disk 1; its second fragment opens DISK2's library.
    damage(dir_ / "set" / "DISK2" / "FILES.LIB", 41 + 2000);
    Ran t = run("test set");
    EXPECT_EQ(t.code, 1);
    // The message must begin with the library on disk 2, where the bad fragment lies, not with
    // disk 1, where the file starts.
    EXPECT_EQ(t.err.rfind("kaplib: set/DISK2/FILES.LIB: BIG.DAT: damaged: fragment 2: ", 0), 0u) << t.err;
    EXPECT_EQ(std::count(t.err.begin(), t.err.end(), '\n'), 1) << t.err;
    // The summary counts files, not fragments: BIG.DAT is one damaged file although its first
    // fragment is sound.
    EXPECT_EQ(t.out, "set: 3 files ok, 1 damaged\n");
    Ran x = run("extract set -C out");
    EXPECT_EQ(x.code, 1);
    EXPECT_NE(x.err.find("set/DISK2/FILES.LIB: BIG.DAT"), std::string::npos) << x.err;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "BIG.DAT"));
    // MID.DAT begins in the damaged library, right after the bad fragment, and still comes out
    // whole.
    EXPECT_EQ(slurp(dir_ / "out" / "MID.DAT"), mid_);
}

TEST_F(KaplibSet, ADiskOfContinuationsAloneSaysSoAndFails) {
    // Only README.TXT and BIG.DAT are packed, about 162000 bytes for two disks, so disk 2 holds
    // nothing but the end of BIG.DAT.
    Ran made = run("disks --out two --capacity 100000 --product P --version 1 in/README.TXT in/BIG.DAT");
    ASSERT_EQ(made.code, 0) << made.err;
    ASSERT_FALSE(fs::exists(dir_ / "two" / "DISK3"));
    // The disk may be named as a folder or as a library, to extract or to test; each way must
    // explain that an earlier disk is needed and end with 1.
    for (const char* command : {"extract two/DISK2 -C out", "extract two/DISK2/FILES.LIB -C out", "test two/DISK2"}) {
        Ran r = run(command);
        EXPECT_EQ(r.code, 1) << command;
        EXPECT_NE(r.err.find("BIG.DAT: continues a split file from the previous disk"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("holds only continuations of split files that begin on an earlier disk"),
                  std::string::npos)
            << command << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out" / "BIG.DAT"));
    // A disk that holds a whole file beside a continuation gives that file, and succeeds.
    ASSERT_EQ(make("set").code, 0);
    Ran third = run("extract set/DISK3 -C three");
    // Disk 3 also starts with a continuation, that of MID.DAT, but AFTER.TXT is whole there, and
    // one complete file is enough for success.
    EXPECT_EQ(third.code, 0) << third.err;
    EXPECT_EQ(slurp(dir_ / "three" / "AFTER.TXT"), text(4000, 24));
}

TEST_F(Kaplib, ANameGivenTwiceIsListedTwiceAndTheLastOneExtracted) {
    // Names are compared without regard to case, so a.txt is a second A.TXT. The listing keeps the
    // spelling in which each was stored.
    file("D.LIB", member("A.TXT", "first") + member("B.TXT", "bee") + member("a.txt", "second"));
    Ran l = run("list -q D.LIB");
    EXPECT_EQ(l.code, 0);
    EXPECT_EQ(l.out, "A.TXT\nB.TXT\na.txt\n");
    EXPECT_EQ(l.err, "kaplib: D.LIB: a.txt: a second sub-file of this name; the installer takes the last one\n");
    Ran t = run("test D.LIB");
    EXPECT_EQ(t.code, 0);
    // All three sub-files are checked, the one that extraction would pass over included.
    EXPECT_EQ(t.out, "D.LIB: 3 files ok\n");
    EXPECT_NE(t.err.find("a.txt"), std::string::npos);
    Ran x = run("extract D.LIB -C out");
    EXPECT_EQ(x.code, 0) << x.err;
    EXPECT_EQ(x.err,
              "kaplib: D.LIB: a.txt: 2 sub-files have this name; the last one is extracted, as the installer "
              "binds it\n");
    // The last member wins, but it is written under the upper-case name, so there is one file and
    // not two that differ in case.
    EXPECT_EQ(entries(dir_ / "out"), (std::vector<std::string>{"A.TXT", "B.TXT"}));
    EXPECT_EQ(slurp(dir_ / "out" / "A.TXT"), "second");
    // The earlier A.TXT is left out, not overwritten in place: B.TXT comes first, and the winning
    // member follows at its own position.
    EXPECT_EQ(run("extract D.LIB -O").out, "beesecond");
}

TEST_F(Kaplib, KeepOldFilesLeavesWhatStandsAtANameAlone) {
    file("K.LIB", member("A.TXT", "new a") + member("B.TXT", "new b") + member("C.TXT", "new c"));
    file("out/A.TXT", "old a");
    fs::create_symlink(dir_ / "nowhere", dir_ / "out" / "C.TXT");  // a dangling link is an entry too
    Ran k = run("extract K.LIB -k -v -C out");
    // Keeping an existing entry counts as success. With -v the kept name is reported, so the
    // caller can see what was not written.
    EXPECT_EQ(k.code, 0) << k.err;
    EXPECT_EQ(slurp(dir_ / "out" / "A.TXT"), "old a");
    EXPECT_EQ(slurp(dir_ / "out" / "B.TXT"), "new b");
    EXPECT_TRUE(fs::is_symlink(dir_ / "out" / "C.TXT"));
    EXPECT_NE(k.out.find("out/A.TXT: kept, not replaced"), std::string::npos) << k.out;
    EXPECT_EQ(entries(dir_ / "out"), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
    ASSERT_EQ(run("extract K.LIB --keep-old-files -C out").code, 0);
    EXPECT_EQ(slurp(dir_ / "out" / "A.TXT"), "old a");
    ASSERT_EQ(run("extract K.LIB -C out").code, 0);  // the default replaces
    EXPECT_EQ(slurp(dir_ / "out" / "A.TXT"), "new a");
    // By default the dangling link is replaced by a regular file, as any other entry at that name
    // would be.
    EXPECT_FALSE(fs::is_symlink(dir_ / "out" / "C.TXT"));
}

// Empty images from format: clean to dosfstools, read and written by mtools and by kaplib,
// mounted by DOSBox.
TEST_F(KaplibSet, FormatMakesFloppiesAndPartitionedHardDisksThatOtherToolsRead) {
    for (const char* tool : {"mdir", "mcopy", "fsck.fat"})
        if (!have(tool)) GTEST_SKIP() << tool << " is missing (mtools, dosfstools)";
    ASSERT_EQ(run("pack A.LIB in/README.TXT").code, 0);
    // Hard disk sizes are whole multiples of 516096 bytes, rounded down from the size asked for:
    // 3M is 3145728 bytes, which holds 6 of them, 32M holds 65 and 200M holds 406. Floppies have
    // exactly their standard size.
    struct Made {
        const char* size;
        uint64_t bytes;
        bool hard_disk;
    } images[] = {{"360K", 368640, false},  {"1.44M", 1474560, false},  {"2880K", 2949120, false},
                  {"3M", 6 * 516096, true}, {"32M", 65 * 516096, true}, {"200M", 406 * 516096, true}};
    for (const auto& m : images) {
        std::string image = std::string("d") + m.size + ".img";
        Ran r = run("format " + image + " --size " + m.size + " --label KAPLORE");
        ASSERT_EQ(r.code, 0) << m.size << ": " << r.err;
        EXPECT_EQ(fs::file_size(dir_ / image), m.bytes) << m.size;
        // mtools and dosfstools see the volume at the partition's start, the second track.
        std::string volume = m.hard_disk ? image + "@@32256" : image;
        // fsck.fat is given a file without an offset, so the partition is first copied out,
        // skipping the same 63 sectors.
        if (m.hard_disk) ASSERT_TRUE(sh("dd if=" + image + " of=part.img bs=512 skip=63"));
        EXPECT_TRUE(sh("fsck.fat -n " + std::string(m.hard_disk ? "part.img" : image))) << m.size;
        EXPECT_TRUE(sh("mdir -i " + volume + " :: | grep -q 'Volume in drive : is KAPLORE'")) << m.size;
        // mtools writes the library into the image and kaplib then lists it, so the volume is
        // tested by one tool's writing and another's reading.
        EXPECT_TRUE(sh("mcopy -i " + volume + " A.LIB ::A.LIB")) << m.size;
        Ran l = run("list -q " + image);
        EXPECT_EQ(l.code, 0) << m.size << ": " << l.err;
        EXPECT_NE(l.out.find("README.TXT"), std::string::npos) << m.size;
    }
    // Comes after the checks that need no emulator, so they have run even where the test is
    // reported as skipped here.
    if (!have("dosbox")) GTEST_SKIP() << "dosbox is missing (Debian package dosbox)";
    fs::create_directories(dir_ / "seen");
    // The folder seen becomes drive D, and the two listings are redirected there because the test
    // cannot read the emulator's screen. exit ends the emulator when the commands are done.
    file("dosbox.conf",
         "[sdl]\noutput=surface\n[mixer]\nnosound=true\n[autoexec]\nmount d seen\n"
         "imgmount c d32M.img -t hdd -fs fat\nimgmount a d1.44M.img -t floppy\n"
         "dir c: > d:\\hd.txt\ndir a: > d:\\fd.txt\nexit\n");
    // The dummy drivers let it run without a display or sound, and timeout turns a hang into a
    // failure after two minutes.
    ASSERT_TRUE(sh("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 dosbox -conf dosbox.conf -noconsole"));
    for (const char* listing : {"HD.TXT", "FD.TXT"}) {
        Bytes dir = slurp(dir_ / "seen" / listing);
        // DIR pads the name to eight columns and puts a space before the extension, which gives
        // eight spaces after the A.
        EXPECT_NE(dir.find("A        LIB"), std::string::npos) << listing << ": " << dir;
    }
}

// Collections: many sets under one tree, catalogued, written to a DAT and checked against it.
class KaplibCollection : public KaplibSet {
protected:
    void SetUp() override {
        KaplibSet::SetUp();
        // The base may have skipped for want of a kaplib binary, and the tools are looked for only
        // if it did not.
        if (IsSkipped()) return;
        for (const char* tool : {"bsdtar", "xmllint", "sha1sum", "md5sum", "crc32"})
            if (!have(tool))
                GTEST_SKIP() << tool << " is missing (libarchive-tools, libxml2-utils, coreutils, libarchive-zip-perl)";
    }
    // Packs the same four files as make() but lets the test choose the product, by which the
    // catalogue tells sets apart, and the capacity, which decides the number of disks.
    Ran make_set(const std::string& out, const std::string& product, const std::string& extra = "",
                 unsigned capacity = 100000) {
        return run("disks --out " + out + " --capacity " + std::to_string(capacity) + " --product " + product +
                   " --version 1.0 " + extra + " in/README.TXT in/BIG.DAT in/MID.DAT in/AFTER.TXT");
    }
    // Every line of a catalogue parsed on its own, by the "set" and "product" it names.
    static std::map<std::string, nlohmann::json> by_set(const std::string& lines) {
        std::map<std::string, nlohmann::json> sets;
        std::istringstream in(lines);
        for (std::string line; std::getline(in, line);) {
            auto set = nlohmann::json::parse(line);
            // The place alone is not a key, since one folder can hold several sets; place and
            // product together are. A key met twice is recorded as a failure before the second
            // entry replaces the first.
            std::string key = set["set"].get<std::string>() + " " + set["product"].get<std::string>();
            EXPECT_FALSE(sets.count(key)) << key << " found twice";
            sets[key] = set;
        }
        return sets;
    }
    static std::vector<std::string> kinds(const nlohmann::json& set) {
        std::vector<std::string> found;
        // Keeps the order in which the problems were reported, so the tests also check that order.
        for (const auto& p : set["problems"]) found.push_back(p["kind"]);
        return found;
    }
    static std::vector<std::string> sorted_lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // Sorted, two outputs can be compared by the lines they hold, without regard to the order
        // in which they were written.
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // The first word `tool` prints for `path` (its digest), lower-cased.
    std::string digest(const std::string& tool, const fs::path& path) {
        // The checksum tools print the digest first and the file name after it. The lower case
        // matches the form used in the catalogue and the DAT.
        std::string out = slurp_command(tool + " '" + path.string() + "'");
        out = out.substr(0, out.find_first_of(" \t\n"));
        for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
        return out;
    }
    static std::string slurp_command(const std::string& command) {
        std::string out;
        // Returns standard output only. A command that fails gives an empty or partial text, which
        // then differs from the digest expected.
        if (std::FILE* p = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, got);
            ::pclose(p);
        }
        return out;
    }
};

TEST_F(KaplibCollection, CatalogFindsEverySetOnceAndNamesEachProblem) {
    // Folders of disk folders, a folder of images, a zip of images, a lone .imz, loose images.
    ASSERT_EQ(make_set("tree/folders/alpha", "Alpha").code, 0);
    ASSERT_EQ(make_set("tree/images/beta", "Beta", "--image").code, 0);
    fs::create_directories(dir_ / "tree/zips");
    fs::create_directories(dir_ / "tree/loose");
    ASSERT_EQ(make_set("g", "Gamma", "--image").code, 0);
    // The images go into the zip as 3, 1, 2; the catalogue must still give Disk 1 as the first
    // disk.
    ASSERT_TRUE(sh("bsdtar --format zip -C g -cf tree/zips/gamma.zip DISK3.IMG DISK1.IMG DISK2.IMG"));
    file("small/ONE.TXT", text(3000, 31));
    // A small file gives a set of one disk, so that a single .imz is a complete set by itself.
    ASSERT_EQ(run("disks --image --out d --product Delta --version 2 small/ONE.TXT").code, 0);
    ASSERT_TRUE(sh("bsdtar --format zip -C d -cf tree/zips/delta.imz DISK1.IMG"));
    ASSERT_EQ(make_set("e", "Eps", "--image").code, 0);
    for (const char* n : {"1", "2", "3"})
        fs::copy(dir_ / "e" / ("DISK" + std::string(n) + ".IMG"),
                 dir_ / "tree/loose" / ("eps-" + std::string(n) + ".img"));
    // An incomplete set, a label given twice, a damaged fragment on the second disk and a
    // script naming a file no library holds; a foreign zip.
    ASSERT_EQ(make_set("tree/bad/incomplete", "Inc").code, 0);
    fs::remove_all(dir_ / "tree/bad/incomplete/DISK2");
    // The last disk gone: only the script's @LABEL lines tell.
    ASSERT_EQ(make_set("tree/bad/short", "Short").code, 0);
    // Disks 1 and 2 follow each other without a gap, so the loss of disk 3 shows only in the
    // script. disks writes that script outside the disk folders; here it is put on disk 1 as
    // KAPLORE.DAT.
    file("tree/bad/short/DISK1/KAPLORE.DAT",
         "@DEFINEPROJECT\r\n@ENDPROJECT\r\n" + slurp(dir_ / "tree/bad/short/DISKS.TXT"));
    fs::remove_all(dir_ / "tree/bad/short/DISK3");
    ASSERT_EQ(make_set("tree/bad/twice", "Twice").code, 0);
    // Copies the files of DISK1 into a second folder, so two disks of the set carry the label
    // "Disk 1".
    fs::copy(dir_ / "tree/bad/twice/DISK1", dir_ / "tree/bad/twice/DISK1-COPY");
    ASSERT_EQ(make_set("tree/bad/damaged", "Damaged").code, 0);
    damage(dir_ / "tree/bad/damaged/DISK2/FILES.LIB", 41 + 1000);  // inside BIG.DAT's second fragment
    // The script names BIG.DAT, which is there but damaged, and GONE.TXT, which no library holds.
    // The two must be reported as different kinds of problem.
    file("tree/bad/damaged/DISK1/KAPLORE.DAT",
         "@DEFINEDISK\r\n@LABEL = \"Disk 1\"\r\n@FILE BIG.DAT\r\n"
         "@FILE GONE.TXT // not packed\r\n@ENDDISK\r\n");
    file("other/a.txt", "a");
    file("other/b.txt", "b");
    // A zip that holds neither disk images nor a library must add no entry to the catalogue.
    ASSERT_TRUE(sh("bsdtar --format zip -C other -cf tree/zips/foreign.zip a.txt b.txt"));

    Ran c = run("catalog tree");
    // The sets with problems bring the exit code to 1, but all sets are still written out.
    EXPECT_EQ(c.code, 1) << c.err;
    EXPECT_EQ(c.err, "") << "progress is for a terminal only";
    auto sets = by_set(c.out);
    // A std::map is walked in the order of its keys, so the expected names are in plain character
    // order; "tree/zips Delta" precedes "tree/zips/gamma.zip" because a space sorts before a
    // slash.
    std::vector<std::string> found;
    for (const auto& [key, set] : sets) found.push_back(key);
    EXPECT_EQ(found,
              (std::vector<std::string>{"tree/bad/damaged Damaged", "tree/bad/incomplete Inc", "tree/bad/short Short",
                                        "tree/bad/twice Twice", "tree/folders/alpha Alpha", "tree/images/beta Beta",
                                        "tree/loose Eps", "tree/zips Delta", "tree/zips/gamma.zip Gamma"}))
        << c.out;
    for (const char* sound : {"tree/folders/alpha Alpha", "tree/images/beta Beta", "tree/zips/gamma.zip Gamma",
                              "tree/loose Eps", "tree/zips Delta"})
        EXPECT_TRUE(sets[sound]["problems"].empty()) << sound << ": " << sets[sound]["problems"];

    const auto& gamma = sets["tree/zips/gamma.zip Gamma"];
    ASSERT_EQ(gamma["disks"].size(), 3u);
    EXPECT_EQ(gamma["disks"][0]["label"], "Disk 1");
    EXPECT_EQ(gamma["disks"][0]["container"], "archive");
    // Members keep the order of packing: README.TXT, BIG.DAT, MID.DAT, AFTER.TXT. The indexes
    // below rely on this.
    EXPECT_EQ(gamma["members"][1]["name"], "BIG.DAT");
    EXPECT_EQ(gamma["members"][1]["disks"], nlohmann::json::array({1, 2}));
    EXPECT_EQ(sets["tree/loose Eps"]["disks"][2]["name"], "eps-3.img");
    EXPECT_EQ(sets["tree/zips Delta"]["disks"][0]["container"], "compressed image");
    const auto& alpha = sets["tree/folders/alpha Alpha"];
    EXPECT_EQ(alpha["name"], "Alpha 1.0 (3 disks)");
    // DISK.ID comes first among the files of a disk folder and the library second.
    EXPECT_EQ(alpha["disks"][1]["files"][1]["name"], "DISK2/FILES.LIB");
    EXPECT_EQ(alpha["disks"][1]["files"][1]["sha1"], digest("sha1sum", dir_ / "tree/folders/alpha/DISK2/FILES.LIB"));
    // The original contents are written out again so that the system's crc32 can compute the
    // digest of the expanded file, independently of kaplib.
    file("mid.dat", mid_);
    EXPECT_EQ(alpha["members"][2]["crc32"], digest("crc32", dir_ / "mid.dat"));
    EXPECT_EQ(alpha["members"][2]["size"], mid_.size());
    EXPECT_EQ(alpha["members"][2]["date"].get<std::string>().substr(0, 10), "2023-11-14");

    auto incomplete = sets["tree/bad/incomplete Inc"];
    EXPECT_EQ(incomplete["problems"][0]["kind"], "missing_disk");
    EXPECT_EQ(incomplete["problems"][0]["disk"], 2);
    auto short_set = sets["tree/bad/short Short"];
    // One lost disk causes three problems: MID.DAT lacks its second fragment, AFTER.TXT is in the
    // script but in no library, and the label "Disk 3" has no disk.
    EXPECT_EQ(kinds(short_set), (std::vector<std::string>{"incomplete", "unknown_member", "missing_disk"}))
        << short_set["problems"];
    EXPECT_EQ(short_set["problems"][1]["member"], "AFTER.TXT") << "on the disk that is gone";
    EXPECT_EQ(short_set["problems"][2]["disk"], 3);
    EXPECT_EQ(short_set["problems"][2]["label"], "Disk 3");
    auto twice = sets["tree/bad/twice Twice"];
    EXPECT_EQ(kinds(twice), (std::vector<std::string>{"label_twice"})) << twice["problems"];
    // The surplus copy is shown among the disks, but its members are not added, so there are still
    // four.
    EXPECT_EQ(twice["disks"].size(), 4u);
    EXPECT_EQ(twice["members"].size(), 4u) << "the second copy of a disk is not read";
    auto damaged = sets["tree/bad/damaged Damaged"];
    EXPECT_EQ(kinds(damaged), (std::vector<std::string>{"damaged", "unknown_member"})) << damaged["problems"];
    EXPECT_EQ(damaged["problems"][0]["member"], "BIG.DAT");
    EXPECT_EQ(damaged["problems"][0]["disk"], 2);
    EXPECT_EQ(damaged["problems"][1]["member"], "GONE.TXT");
    // The contents of BIG.DAT could not be recovered, so there is no digest to give; the field is
    // null and not a checksum of partial data.
    EXPECT_TRUE(damaged["members"][1]["crc32"].is_null());

    // On a terminal (script(1) gives it one), a progress line names each set, wiped at the end.
    if (have("script")) {
        // The order of the redirections matters: standard error is first tied to the terminal, and
        // only then does standard output go to /dev/null. What tty.txt shows is therefore progress
        // alone.
        std::string cmd = "cd '" + dir_.string() + "' && script -q -c \"'" + kaplib_ +
                          "' catalog tree/folders 2>&1 >/dev/null\" tty.txt >/dev/null 2>&1";
        std::system(cmd.c_str());
        std::string tty = slurp(dir_ / "tty.txt");
        EXPECT_NE(tty.find("1: tree/folders/alpha"), std::string::npos) << tty;
        EXPECT_NE(tty.rfind("\r\033[K"), std::string::npos) << tty;
        EXPECT_EQ(tty.find('{'), std::string::npos) << "the catalogue went to /dev/null: " << tty;
    }

    // The same lines in the same order with one job; the shards hold each set once.
    EXPECT_EQ(run("catalog tree --jobs 1").out, c.out);
    std::string shards;
    for (const char* k : {"1/3", "2/3", "3/3"}) {
        Ran s = run("catalog tree --shard " + std::string(k));
        // Nine sets over three shards: each shard must get some, so a division that put them all
        // into one would fail.
        EXPECT_FALSE(s.out.empty()) << k;
        shards += s.out;
    }
    // Equal sorted lines mean that no set is missing from the shards and none is in two of them.
    EXPECT_EQ(sorted_lines(shards), sorted_lines(c.out));
    // Shards count from 1 up to the total. Zero, a number above the total, a total of zero and
    // malformed text are all usage errors.
    for (const char* bad : {"0/3", "4/3", "1/0", "x", "1/3/"})
        EXPECT_EQ(run("catalog tree --shard " + std::string(bad)).code, 2) << bad;
    EXPECT_EQ(run("catalog nowhere").code, 2);
}

TEST_F(KaplibCollection, DatHoldsTheDigestsAndVerifyTellsMissingRenamedAndDamaged) {
    // With 60000 bytes a disk the same files need five disks, enough to lose one, rename one and
    // damage one while others stay intact.
    ASSERT_EQ(make_set("coll/images", "Imaged", "--image", 60000).code, 0);
    ASSERT_EQ(make_set("coll/folders", "Foldered").code, 0);
    ASSERT_TRUE(fs::exists(dir_ / "coll/images/DISK4.IMG"));
    Ran d = run("dat coll -o coll.dat --name \"Test sets\" --files");
    ASSERT_EQ(d.code, 0) << d.err;
    EXPECT_TRUE(sh("xmllint --noout coll.dat"));
    Bytes dat = slurp(dir_ / "coll.dat");
    EXPECT_NE(dat.find("<name>Test sets</name>"), std::string::npos);
    // With --files each set has a second game, marked "(files)", for the files packed inside it,
    // beside the one for its disks.
    EXPECT_NE(dat.find("<game name=\"Imaged 1.0 (5 disks)\">"), std::string::npos) << dat;
    EXPECT_NE(dat.find("<game name=\"Foldered 1.0 (3 disks) (files)\">"), std::string::npos) << dat;
    for (const char* rom : {"images/DISK1.IMG", "images/DISK4.IMG", "folders/DISK2/FILES.LIB"}) {
        fs::path p = dir_ / "coll" / rom;
        // Inside a game a disk's name is relative to the set: "folders/DISK2/FILES.LIB" becomes
        // "DISK2/FILES.LIB".
        std::string name = std::string(rom).substr(std::string(rom).find('/') + 1);
        // The size and the three digests come from the file system and the system's own tools, so
        // the DAT is not checked against kaplib's own arithmetic.
        std::string expected = "<rom name=\"" + name + "\" size=\"" + std::to_string(fs::file_size(p)) + "\" crc=\"" +
                               digest("crc32", p) + "\" md5=\"" + digest("md5sum", p) + "\" sha1=\"" +
                               digest("sha1sum", p) + "\"/>";
        EXPECT_NE(dat.find(expected), std::string::npos) << expected << "\n" << dat;
    }
    file("mid.dat", mid_);
    // This entry belongs to the packed file: its size and digests are those of the original
    // MID.DAT, although the libraries hold it in two fragments.
    EXPECT_NE(dat.find("<rom name=\"MID.DAT\" size=\"90000\" crc=\"" + digest("crc32", dir_ / "mid.dat") + "\" md5=\"" +
                       digest("md5sum", dir_ / "mid.dat")),
              std::string::npos);

    Ran v = run("verify coll.dat coll");
    EXPECT_EQ(v.code, 0) << v.out << v.err;
    // The DAT also holds the "(files)" games, but the count is that of the two sets.
    EXPECT_NE(v.out.find("2 set(s) in coll.dat: 2 complete, 0 incomplete or damaged, 0 missing"), std::string::npos)
        << v.out;

    // Another tool's DAT: <machine> entries, roms with one digest each, attributes in any order.
    {
        // Gives each rom one digest only, placed before the name, so the verification must make do
        // with whichever digest it finds.
        auto rom = [&](const std::string& name, const std::string& digest_attribute) {
            return "<rom " + digest_attribute + " name=\"" + name + "\" size=\"" +
                   std::to_string(fs::file_size(dir_ / "coll/images" / name)) + "\"/>";
        };
        fs::path images = dir_ / "coll/images";
        file("other.dat",
             "<?xml version=\"1.0\"?>\n<datafile><header><name>Other</name></header>"
             "<machine name=\"Other's name\">" +
                 rom("DISK1.IMG", "sha1=\"" + digest("sha1sum", images / "DISK1.IMG") + "\"") +
                 rom("DISK2.IMG", "md5=\"" + digest("md5sum", images / "DISK2.IMG") + "\"") +
                 rom("DISK3.IMG", "crc=\"" + digest("crc32", images / "DISK3.IMG") + "\"") + "</machine></datafile>\n");
        Ran other = run("verify other.dat coll/images");
        EXPECT_EQ(other.code, 0) << other.out << other.err;
        // The set is recognised by its contents and reported under the DAT's name for it.
        // DISK4.IMG and DISK5.IMG lie in the folder but not in this DAT, and do not spoil the
        // result.
        EXPECT_NE(other.out.find("Other's name: complete (coll/images): 3 have"), std::string::npos) << other.out;
    }

    fs::remove(dir_ / "coll/images/DISK3.IMG");
    fs::rename(dir_ / "coll/images/DISK2.IMG", dir_ / "coll/images/SECOND.IMG");
    // The byte is 100 from the end, so the name, the size and the beginning of the image stay
    // right and only the digests can show the damage.
    damage(dir_ / "coll/images/DISK4.IMG", std::size_t(fs::file_size(dir_ / "coll/images/DISK4.IMG") - 100));
    v = run("verify coll.dat coll");
    EXPECT_EQ(v.code, 1) << v.out;
    // One set shows all three outcomes, while the untouched Foldered set must remain complete. The
    // renamed image is found by its digest under the new name.
    for (const char* said : {"Imaged 1.0 (5 disks): incomplete", "  missing DISK3.IMG\n", "  damaged DISK4.IMG\n",
                             "  renamed DISK2.IMG: found as SECOND.IMG\n", "Foldered 1.0 (3 disks): complete",
                             "1 complete, 1 incomplete or damaged, 0 missing"})
        EXPECT_NE(v.out.find(said), std::string::npos) << said << "\n" << v.out;
    auto j = nlohmann::json::parse(run("verify --json coll.dat coll").out);
    // The order of the sets in the JSON is not assumed; the right one is picked by its game name.
    const auto& imaged = j["sets"][1]["game"] == "Imaged 1.0 (5 disks)" ? j["sets"][1] : j["sets"][0];
    EXPECT_EQ(imaged["status"], "incomplete");
    // The renamed disk is not counted among those at hand but has its own list, so the five disks
    // split into two present, one missing, one damaged and one renamed.
    EXPECT_EQ(imaged["have"], nlohmann::json::array({"DISK1.IMG", "DISK5.IMG"}));
    EXPECT_EQ(imaged["missing"], nlohmann::json::array({"DISK3.IMG"}));
    EXPECT_EQ(imaged["damaged"], nlohmann::json::array({"DISK4.IMG"}));
    EXPECT_EQ(imaged["renamed"][0]["found"], "SECOND.IMG");
    EXPECT_EQ(j["summary"]["incomplete"], 1);

    // An image that no longer reads as a disk is still known by its name: damaged, not missing.
    {
        Bytes image = slurp(dir_ / "coll/images/DISK5.IMG");
        // The first 512 bytes are the boot sector; without it the image cannot be read as a
        // volume, though its name and size are unchanged.
        std::fill(image.begin(), image.begin() + 512, '\0');
        std::ofstream(dir_ / "coll/images/DISK5.IMG", std::ios::binary) << image;
    }
    v = run("verify coll.dat coll");
    EXPECT_NE(v.out.find("  damaged DISK5.IMG\n"), std::string::npos) << v.out;

    // A set gone altogether is missing; a DAT or source that cannot be read ends with 2.
    fs::remove_all(dir_ / "coll/folders");
    v = run("verify coll.dat coll");
    // A missing set is a finding and gives 1; the three runs at the end could not be carried out
    // at all and give 2.
    EXPECT_EQ(v.code, 1);
    EXPECT_NE(v.out.find("Foldered 1.0 (3 disks): missing"), std::string::npos) << v.out;
    file("not.dat", "<html/>");
    EXPECT_EQ(run("verify not.dat coll").code, 2);
    EXPECT_EQ(run("verify absent.dat coll").code, 2);
    EXPECT_EQ(run("verify coll.dat absent").code, 2);
}
