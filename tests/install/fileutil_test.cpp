// The retrying wrappers under injected faults, and the file tools on a mapped drive.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dos/faults.hpp"
#include "install/engine.hpp"
#include "install/fileutil.hpp"
#include "install/ram_buffer.hpp"
#include "run/run.hpp"
#include "support/machine_fixture.hpp"
#include "ui/ui.hpp"

using namespace kaplore;
namespace fs = std::filesystem;

namespace {

// Member order matters here: `run` is built from `tm.machine`, `out` and `err`, so it is declared
// after them and is destroyed before them.
struct RunFixture {
    explicit RunFixture(const std::string& keys) : tm(keys), run(*tm.machine, out, err) {
        run.ui->init_screen(nullptr);
    }
    // Binary mode keeps the bytes as given. The stream is a temporary, so the file is closed when
    // the statement ends, before a test opens it through its C: path.
    void write_host(const std::string& name, const std::string& bytes) {
        std::ofstream(tm.dir.path() / "c" / name, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, the same as an empty one. A test that must tell
    // them apart has to ask the host file system as well.
    std::string read_host(const std::string& name) {
        std::ifstream in(tm.dir.path() / "c" / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    kaplore::testing::TestMachine tm;
    std::ostringstream out, err;
    kaplore::run::Run run;
};

// Returns -1000 when the body comes back normally, so a test can tell "did not end" from an exit
// code of 0. Exceptions other than RunEnded pass through and fail the test.
int exit_code_of(const std::function<void()>& body) {
    try {
        body();
    } catch (const run::RunEnded& ended) {
        return ended.exit_code;
    }
    return -1000;
}

}  // namespace

TEST(Wrappers, ReadFailingOnceIsRetriedAfterR) {
    RunFixture f("R");
    f.write_host("DATA.BIN", "0123456789");
    f.tm.machine->faults().read_fails_once("C:\\DATA.BIN");
    int handle = install::s_open(f.run, "C:\\DATA.BIN", install::oflag::rdonly | install::oflag::binary);
    // Filled with zeros so that the ten bytes read are followed by a terminator, which the
    // std::string comparison below relies on.
    char buffer[32] = {};
    // The result is the count of the repeated read: 10 of the 32 bytes asked for, since a short
    // read at the end of the file is no failure.
    EXPECT_EQ(install::s_read(f.run, handle, buffer, sizeof buffer), 10);
    EXPECT_EQ(std::string(buffer), "0123456789");
    EXPECT_EQ(install::s_close(f.run, handle, "test"), 0);
    EXPECT_NE(f.tm.screens.str().find("Unable to read file"), std::string::npos);
    EXPECT_NE(f.tm.screens.str().find("Read fault"), std::string::npos);
}

TEST(Wrappers, ReadWithoutRetryHandsTheFailureBack) {
    // There are no keys to answer a prompt with: with retrying switched off, the wrapper must
    // return without asking.
    RunFixture f("");
    f.write_host("DATA.BIN", "abc");
    f.tm.machine->faults().read_fails_once("C:\\DATA.BIN");
    int handle = install::s_open(f.run, "C:\\DATA.BIN", install::oflag::rdonly);
    char buffer[8];
    EXPECT_EQ(install::s_read(f.run, handle, buffer, sizeof buffer, false), -1);
    // The fault fires once, so the same call on the same handle now succeeds and gets the three
    // bytes from the start of the file.
    EXPECT_EQ(install::s_read(f.run, handle, buffer, sizeof buffer, false), 3);
}

TEST(Wrappers, AbortEndsWithExecutionTerminated) {
    RunFixture f("A ENTER ENTER");
    f.write_host("DATA.BIN", "abc");
    f.tm.machine->faults().read_fails_once("C:\\DATA.BIN");
    int handle = install::s_open(f.run, "C:\\DATA.BIN", install::oflag::rdonly);
    char buffer[8];
    // The helper is used only to catch the RunEnded that may leave the read; its result is dropped
    // because this test is about the text on the screen.
    exit_code_of([&] { install::s_read(f.run, handle, buffer, sizeof buffer); });
    EXPECT_NE(f.tm.screens.str().find("Execution terminated."), std::string::npos);
}

TEST(Wrappers, OpenOfAnAbsentFileAsksAgainUntilItExists) {
    RunFixture f("R A ENTER ENTER");
    // R repeats the open while the file is still absent, so the question comes again and A answers
    // it.
    int code = exit_code_of([&] { install::s_open(f.run, "C:\\MISSING.TXT", install::oflag::rdonly); });
    // Anything but -1000 shows that the run ended inside s_open instead of getting a handle or an
    // error back.
    EXPECT_NE(code, -1000);
    EXPECT_NE(f.tm.screens.str().find("Unable to open file: C:\\MISSING.TXT"), std::string::npos);
    EXPECT_EQ(f.tm.screens.str().find("File not found"), std::string::npos);  // no hardware error, no DOS text
}

TEST(Wrappers, FullDiskShowsTheFreeBytesAndEnds) {
    RunFixture f("ESC");
    // The write of 300 bytes below crosses this limit of 100. The message is then expected to give
    // 0 bytes free, not 100, and to name the full 300 bytes of the request.
    f.tm.machine->faults().disk_full_after('C', 100);
    int handle =
        install::s_open(f.run, "C:\\OUT.BIN", install::oflag::wronly | install::oflag::creat | install::oflag::trunc);
    std::string bytes(300, 'x');
    int code = exit_code_of([&] { install::s_write(f.run, 'C', bytes.data(), bytes.size(), handle); });
    // An exit code of 0 still proves that the run ended, since a write that returned would give
    // -1000.
    EXPECT_EQ(code, 0);
    const std::string screens = f.tm.screens.str();
    EXPECT_NE(screens.find("Drive C: only has 0 bytes free, and this"), std::string::npos) << screens;
    EXPECT_NE(screens.find("installation program must write 300 bytes to continue."), std::string::npos);
    EXPECT_NE(screens.find("Unable to write file"), std::string::npos);
}

TEST(FileTools, ExistsSizeDirectoryAndCopyKeepsTheDate) {
    RunFixture f("");
    f.write_host("A.TXT", "hello");
    fs::create_directory(f.tm.dir.path() / "c" / "SUB");
    auto& r = f.run;
    EXPECT_EQ(install::file_exists(r, "C:\\A.TXT"), 1);
    // A directory counts as existing too, so a caller that needs a plain file must also ask
    // is_directory.
    EXPECT_EQ(install::file_exists(r, "C:\\SUB"), 1);
    EXPECT_EQ(install::file_exists(r, "C:\\NONE.TXT"), 0);
    EXPECT_NE(install::is_directory(r, "C:\\SUB"), 0);
    EXPECT_EQ(install::is_directory(r, "C:\\A.TXT"), 0);
    EXPECT_EQ(install::file_size(r, "C:\\A.TXT"), 5);
    // Absence is -1, which keeps it apart from the size 0 of an empty file.
    EXPECT_EQ(install::file_size(r, "C:\\NONE.TXT"), -1);

    int handle = install::s_open(r, "C:\\A.TXT", install::oflag::rdwr);
    // The date is in the high word, with the year counted from 1980 (14 is 1994), and the time is
    // in the low word. The date word is 7168 + 192 + 1 = 0x1CC1 and the time word 16384 + 160 =
    // 0x40A0, so the stamp is 0x1CC140A0.
    uint32_t stamp = (uint32_t(14u << 9 | 6u << 5 | 1u) << 16) | (8u << 11 | 5u << 5);  // 1994-06-01 08:05
    EXPECT_EQ(install::set_file_time(r, handle, stamp), 0);
    install::s_close(r, handle, "test");

    EXPECT_EQ(install::s_copy(r, "C:\\A.TXT", "C:\\SUB\\B.TXT"), 5);
    EXPECT_EQ(f.read_host("SUB/B.TXT"), "hello");
    handle = install::s_open(r, "C:\\SUB\\B.TXT", install::oflag::rdonly);
    EXPECT_EQ(install::get_file_time(r, handle), stamp);
    install::s_close(r, handle, "test");
    // Once the copy is done, `write_drive` must be back at '.' and not hold the letter of the
    // drive that was written to.
    EXPECT_EQ(r.files->write_drive, '.');
}

TEST(FileTools, CopyOfAMissingSourceReportsOnTheConsole) {
    RunFixture f("");
    EXPECT_EQ(install::s_copy(f.run, "C:\\NONE.TXT", "C:\\X.TXT"), -1);
    EXPECT_NE(f.tm.screen().find("s_copy: input file \"C:\\NONE.TXT\" does not exist"), std::string::npos);
}

TEST(FileTools, CopyOntoItselfKeepsTheFile) {
    RunFixture f("");
    f.write_host("SELF.TXT", "mine");
    // The target names the same file in other letter case and with a ".\" step, so comparing the
    // two strings as they stand would miss it. Opening the target with truncation would empty the
    // source before it was read.
    EXPECT_EQ(install::s_copy(f.run, "C:\\SELF.TXT", "c:\\.\\self.txt"), -1);
    EXPECT_EQ(f.read_host("SELF.TXT"), "mine");
}

TEST(FileTools, WildcardSearchWalksEveryMatch) {
    RunFixture f("");
    f.write_host("ONE.DAT", "1");
    f.write_host("TWO.DAT", "22");
    f.write_host("SKIP.TXT", "3");
    // `path` goes in as the pattern and comes back as the full path of a match, so from the second
    // round on the loop passes in the previous match, not the pattern.
    std::string path = "C:\\*.DAT";
    dos::FindData found;
    std::vector<std::string> seen;
    while (install::wildcard_search(f.run, path, found) == 0) seen.push_back(path);
    // The order of the matches is not part of the test, so they are sorted before the comparison.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"C:\\ONE.DAT", "C:\\TWO.DAT"}));
}

TEST(FileTools, CopyHandlesToTheEndOfTheInput) {
    RunFixture f("");
    std::string big(5000, 'q');
    f.write_host("BIG.BIN", big);
    auto& r = f.run;
    int in = install::s_open(r, "C:\\BIG.BIN", install::oflag::rdonly);
    int out =
        install::s_open(r, "C:\\COPY.BIN", install::oflag::wronly | install::oflag::creat | install::oflag::trunc);
    install::s_seek(r, in, 1000, 0, "test");
    // A length of -1 copies to the end of the input, starting where the handle stands: 5000 - 1000
    // = 4000 bytes.
    EXPECT_EQ(install::s_copy_handles(r, in, out, -1), 4000);
    install::s_close(r, in, "test");
    install::s_close(r, out, "test");
    EXPECT_EQ(f.read_host("COPY.BIN"), big.substr(1000));
}

// Once the engine has its RAM buffer, a copy goes through the buffer's free part and leaves
// the bytes before its write position (files still to be written) as they were.
TEST(FileTools, CopyHandlesUsesOnlyTheFreePartOfTheRamBuffer) {
    RunFixture f("");
    std::string big(70000, 'q');
    // The repeating run of 23 letters makes a piece that is lost, doubled or out of place visible,
    // which a single repeated letter would not.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 23);
    f.write_host("BIG.BIN", big);
    auto& r = f.run;
    install::allocate_ram_buffer(r);
    install::RamBuffer& ram = install::engine(r).ram();
    std::fill(ram.start(), ram.start() + 100, 'P');
    // Moves the write position past the 100 marker bytes, so that they count as data still waiting
    // and the free part begins behind them.
    ram.filled(100);
    int in = install::s_open(r, "C:\\BIG.BIN", install::oflag::rdonly);
    int out =
        install::s_open(r, "C:\\COPY.BIN", install::oflag::wronly | install::oflag::creat | install::oflag::trunc);
    EXPECT_EQ(install::s_copy_handles(r, in, out, -1), long(big.size()));
    install::s_close(r, in, "test");
    install::s_close(r, out, "test");
    EXPECT_EQ(f.read_host("COPY.BIN"), big);
    EXPECT_EQ(std::string(ram.start(), 100), std::string(100, 'P'));
    // Offset in the file of the last piece. If the room were 30000, 69999 / 30000 * 30000 gives
    // 60000. Subtracting 1 first matters when the size is an exact multiple: 60000 bytes would
    // give 30000, the start of the last piece, not the end of the file.
    std::size_t last_piece = (big.size() - 1) / ram.room() * ram.room();  // pieces of the free part's size
    // The last piece read is still lying at the start of the free part, so its first ten bytes
    // show that the buffer was used.
    EXPECT_EQ(std::string(ram.end(), 10), big.substr(last_piece, 10)) << "the copy did not pass through the RAM buffer";
}

TEST(FileTools, WaitTicksEndsOnTimeOrKey) {
    RunFixture f("+X");
    // A key ends the wait early and is returned. The second call finds no key left, runs through
    // its five ticks and returns 0.
    EXPECT_EQ(install::wait_ticks(f.run, 5), 'X');
    EXPECT_EQ(install::wait_ticks(f.run, 5), 0);
}

// A copy over a user's file under faults: the file is kept, or the screen names it as gone;
// no temporary and no cut copy stays behind.
TEST(FileTools, CopyOverAUsersFileUnderFaults) {
    // An empty `after` means that DST.TXT must not exist at the end, and an empty `screen` means
    // that no message is looked for.
    struct Case {
        const char* what;
        const char* keys;
        std::function<void(dos::Machine&)> fault;
        std::string after;
        const char* screen;
    };
    const std::string fresh(3000, 'n'), old = "old";
    const std::vector<Case> cases = {
        {"the source fails to read halfway, then Abort", "A ENTER ENTER",
         [](dos::Machine& m) { m.faults().read_fails("C:\\SRC.TXT", 2500, true); }, old,
         "C:\\DST.TXT was left unchanged."},
        {"the volume cannot hold both, and fills up after the old file made room", "ESC ENTER ENTER",
         [&fresh](dos::Machine& m) {
             int h = -1;
             std::size_t written = 0;  // as large as the new file: its delete makes room
             m.create("C:\\DST.TXT", 0, h);
             m.write(h, fresh.data(), fresh.size(), written);
             m.close(h);
             // Set only after the old file has been written, so that its 3000 bytes do not run
             // into the limit themselves.
             m.faults().disk_full_after('C', 1000);
         },
         "", "C:\\DST.TXT was deleted to make room and could not be replaced."},
        {"nothing goes wrong", "", [](dos::Machine&) {}, fresh, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunFixture f(c.keys);
        f.write_host("SRC.TXT", fresh);
        f.write_host("DST.TXT", old);
        // Runs after both files are in place, because the second case replaces the short DST.TXT
        // with one of 3000 bytes.
        c.fault(*f.tm.machine);
        exit_code_of([&] { install::s_copy(f.run, "C:\\SRC.TXT", "C:\\DST.TXT"); });
        EXPECT_EQ(f.read_host("DST.TXT"), c.after);
        // Needed beside the comparison above, which would also accept a DST.TXT left behind with
        // no bytes in it.
        EXPECT_EQ(fs::exists(f.tm.dir.path() / "c" / "DST.TXT"), !c.after.empty());
        if (*c.screen) {
            EXPECT_NE(f.tm.screen().find(c.screen), std::string::npos) << f.tm.screen();
        }
        // Looks through the root of C: for leftovers, which are recognised by a name starting with
        // "~KAP".
        for (auto& entry : fs::directory_iterator(f.tm.dir.path() / "c"))
            EXPECT_NE(entry.path().filename().string().substr(0, 4), "~KAP") << entry.path();
    }
}
