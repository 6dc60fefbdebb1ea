// A user's file on a nearly full drive whose script claims far less than it writes: the old
// file goes only where the new one then fits, else it stays byte for byte and the screen
// names the space; the log (--log) names as written only files that are there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "dos/faults.hpp"
#include "dos/machine.hpp"
#include "install/engine_fixture.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace kaplore::engine_test {
namespace {

using kaplore::testing::contains;

const std::string fresh = sample_text(20000, 7);  // 40 clusters of 512 bytes

// C: holds 1,000,000 bytes in 512-byte clusters, 10240 of them free.
void nearly_full(dos::MachineConfig& config) {
    config.drives[2].total_bytes = 1000000;
    config.drives[2].free_bytes = 10240;
}

enum class Way { compressed, stored, copy };

std::string script_for(Way way) {
    // The project claims 100 bytes: the check before installing lets it through.
    std::string head = project("    @REQUIRES 100\n");
    if (way == Way::copy) return head + "@COPY(\"A:\\\\NEW.TXT\", \"C:\\\\APP\\\\NEW.TXT\")\n";
    return head + disk_block(1, "@BEGINLIB FILES.LIB\n@FILE NEW.TXT\n@ENDLIB\n");
}

struct Log {
    std::vector<std::string> lines;
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::string text() const {
        std::string all;
        for (const auto& line : lines) all += line + "\n";
        return all;
    }
};

struct Replacement {
    const char* what;
    Way way;
    std::string old;  // the user's C:\APP\NEW.TXT
    bool fits;        // the new file fits once the old one is gone
};

TEST(ReplaceRoom, TheOldFileGoesOnlyWhenTheNewOneThenFits) {
    const std::string small_old = "the user's own file\r\n", big_old(15000, 'u');
    const std::vector<Replacement> cases = {
        {"a compressed member", Way::compressed, small_old, false},
        {"a stored member", Way::stored, small_old, false},
        {"@COPY", Way::copy, small_old, false},
        {"a compressed member in the old file's place", Way::compressed, big_old, true},
        {"a stored member in the old file's place", Way::stored, big_old, true},
        {"@COPY in the old file's place", Way::copy, big_old, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Distribution d;
        d.write(d.disk(1) / "FILES.LIB", library_bytes({{"NEW.TXT", fresh, c.way == Way::compressed}}));
        d.write(d.disk(1) / "NEW.TXT", fresh);
        d.write(d.c() / "APP" / "NEW.TXT", c.old);
        Log log;
        run::Answers answers;
        answers.log = [&log](const std::string& line) { log.lines.push_back(line); };
        d.answers = &answers;
        Outcome o = d.run(script_for(c.way), "ESC ENTER ENTER", nearly_full);
        const std::string all = o.transcript + o.rows;
        if (c.fits) {
            EXPECT_EQ(d.read_c("APP/NEW.TXT"), fresh) << o.transcript;
            EXPECT_TRUE(log.has("Writing: C:\\APP\\NEW.TXT")) << log.text();
            EXPECT_TRUE(log.has("Overwriting: C:\\APP\\NEW.TXT")) << log.text();
            continue;
        }
        EXPECT_TRUE(d.read_c("APP/NEW.TXT") == c.old) << d.read_c("APP/NEW.TXT").substr(0, 60) << "\n" << all;
        EXPECT_TRUE(contains(all, "The disk in output drive C: does not have enough space.")) << all;
        EXPECT_TRUE(contains(all, "The minimum required free space is 20480 bytes.")) << all;
        EXPECT_TRUE(contains(all, "Drive C: has only 10240 bytes currently free,")) << all;
        EXPECT_TRUE(contains(all, "plus 512 bytes of files that will be overwritten.")) << all;
        EXPECT_TRUE(contains(all, "C:\\APP\\NEW.TXT was left unchanged.")) << all;
        EXPECT_FALSE(contains(all, "was deleted to make room")) << all;
        EXPECT_TRUE(log.has("Left unchanged: C:\\APP\\NEW.TXT")) << log.text();
        EXPECT_FALSE(log.has("Writing: C:\\APP\\NEW.TXT")) << log.text();
    }
}

struct Ending {
    const char* what;
    std::string script;
    std::string old_big;  // C:\APP\BIG.TXT before the run; empty for none
    const char* keys;     // null: an unattended run
    std::function<void(dos::Machine&)> fault;
    const char* fate;  // the log's line for BIG.TXT
};

// SMALL.TXT fits, BIG.TXT does not end in place: the log says "Writing:" for the one and
// tells the other's fate in a line of its own.
TEST(ReplaceRoom, TheLogNamesAsWrittenOnlyFilesThatAreThere) {
    const std::string append = "@APPENDTO C:\\APP\\BIG.TXT\n", mine = "the user's lines\r\n";
    const std::string stored = project() + disk_block(1, "@FILE SMALL.TXT\n@FILE BIG.TXT\n");
    const std::string members = "@BEGINLIB FILES.LIB\n@FILE SMALL.TXT\n@FILE BIG.TXT\n";
    const std::string packed = project() + disk_block(1, members + "@ENDLIB\n");
    const std::string packed_append = project() + disk_block(1, members + append + "@ENDLIB\n");
    const std::string stored_append = project() + disk_block(1, "@FILE SMALL.TXT\n@FILE BIG.TXT\n" + append);
    std::string copies = project();
    for (const char* name : {"SMALL.TXT", "BIG.TXT"})
        copies += std::string("@COPY(\"A:\\\\") + name + "\", \"C:\\\\APP\\\\" + name + "\")\n";
    const auto read_fault = [](dos::Machine& m) { m.faults().read_fails("A:\\FILES.LIB", 600, true); };
    const std::vector<Ending> cases = {
        {"a compressed file on a full drive", packed, "", nullptr, {}, "Removed (cut short)"},
        {"a stored file on a full drive", stored, "", nullptr, {}, "Removed (cut short)"},
        {"@COPY on a full drive", copies, "", nullptr, {}, "Removed (cut short)"},
        {"a compressed append on a full drive", packed_append, mine, nullptr, {}, "Left unchanged"},
        {"a stored append on a full drive", stored_append, mine, nullptr, {}, "Left unchanged"},
        {"a replacement whose library fails to read, then Abort", packed, "old", "A ENTER A ENTER", read_fault,
         "Left unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Distribution d;
        d.write(d.disk(1) / "FILES.LIB", library_bytes({{"SMALL.TXT", "small\r\n"}, {"BIG.TXT", fresh}}));
        d.write(d.disk(1) / "SMALL.TXT", "small\r\n");
        d.write(d.disk(1) / "BIG.TXT", fresh);
        d.write(d.c() / "APP" / "BIG.TXT", c.old_big);
        if (c.old_big.empty()) fs::remove(d.c() / "APP" / "BIG.TXT");  // C:\APP is there for @COPY
        d.prepare = c.fault;
        Log log;
        run::Answers answers;
        answers.unattended = !c.keys;
        answers.log = [&log](const std::string& line) { log.lines.push_back(line); };
        d.answers = &answers;
        Outcome o = d.run(c.script, c.keys ? c.keys : "", nearly_full);
        EXPECT_EQ(d.read_c("APP/SMALL.TXT"), "small\r\n") << o.transcript;
        EXPECT_TRUE(log.has("Writing: C:\\APP\\SMALL.TXT")) << log.text();
        EXPECT_EQ(d.read_c("APP/BIG.TXT"), c.old_big.empty() ? "<missing>" : c.old_big) << o.transcript;
        EXPECT_FALSE(log.has("Writing: C:\\APP\\BIG.TXT")) << log.text();
        EXPECT_TRUE(log.has(std::string(c.fate) + ": C:\\APP\\BIG.TXT")) << log.text();
    }
}

struct Fault {
    const char* what;
    uint32_t free;       // bytes free on C:
    const char* append;  // an @APPENDTO line, or ""
    bool kept;           // the user's file is there afterwards as it was
    const char* screen;
    const char* fate;
};

// A stored file larger than the buffer is written in several flushes; the library fails to
// read between them and the user chooses Abort: no part of the new file stays under its name.
TEST(ReplaceRoom, AReadFaultBetweenFlushesLeavesNoCutFile) {
    const std::string big = sample_text(150000, 9), mine(150000, 'u');
    const std::vector<Fault> cases = {
        {"room beside the old file", 1000000, "", true, "C:\\APP\\BIG.TXT was left unchanged.", "Left unchanged"},
        {"room only in the old file's place", 10240, "", false,
         "C:\\APP\\BIG.TXT was deleted to make room and could not be replaced.", "Removed (cut short)"},
        {"an append", 1000000, "@APPENDTO C:\\APP\\BIG.TXT\n", true, "C:\\APP\\BIG.TXT was left unchanged.",
         "Left unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Distribution d;
        d.write(d.disk(1) / "FILES.LIB", library_bytes({{"BIG.TXT", big, false}}));
        d.write(d.c() / "APP" / "BIG.TXT", mine);
        d.prepare = [](dos::Machine& m) { m.faults().read_fails("A:\\FILES.LIB", 100000, true); };
        Log log;
        run::Answers answers;
        answers.log = [&log](const std::string& line) { log.lines.push_back(line); };
        d.answers = &answers;
        std::string script =
            project("    @REQUIRES 100\n") +
            disk_block(1, std::string("@BEGINLIB FILES.LIB\n@FILE BIG.TXT\n") + c.append + "@ENDLIB\n");
        Outcome o = d.run(script, "A ENTER A ENTER ENTER", [&c](dos::MachineConfig& config) {
            config.drives[2].total_bytes = 10000000;
            config.drives[2].free_bytes = c.free;
        });
        std::string after = d.read_c("APP/BIG.TXT");
        EXPECT_TRUE(after == (c.kept ? mine : "<missing>")) << after.size() << " bytes\n" << o.transcript;
        EXPECT_TRUE(contains(o.transcript + o.rows, c.screen)) << o.transcript << o.rows;
        EXPECT_TRUE(log.has(std::string(c.fate) + ": C:\\APP\\BIG.TXT")) << log.text();
        EXPECT_FALSE(log.has("Writing: C:\\APP\\BIG.TXT")) << log.text();
        for (const auto& entry : fs::directory_iterator(d.c() / "APP"))
            EXPECT_EQ(entry.path().filename(), "BIG.TXT") << "left behind";
    }
}

// On a FAT image the old file's clusters are what its delete really gives back: a member
// that fits only in its place replaces it, one that does not fit even there leaves it.
TEST(ReplaceRoom, OnAFatImageTheOldFilesClustersCount) {
    for (const char* tool : {"mkfs.fat", "fsck.fat", "mtype"})
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << tool << " is missing (Debian packages dosfstools, mtools)";
    for (bool fits : {true, false}) {
        SCOPED_TRACE(fits ? "fits in the old file's place" : "does not fit even there");
        const std::string old = fits ? std::string(15000, 'u') : std::string("the user's own file\r\n");
        Distribution d;
        fs::path image = d.dir.path() / "hdd.img";
        ASSERT_EQ(std::system(("mkfs.fat -C -F 16 '" + image.string() + "' 32768 >/dev/null 2>&1").c_str()), 0);
        d.write(d.disk(1) / "FILES.LIB", library_bytes({{"NEW.TXT", fresh, true}}));
        d.prepare = [&old](dos::Machine& m) {
            m.mkdir("C:\\APP");
            int h = -1;
            std::size_t written = 0;
            m.create("C:\\APP\\NEW.TXT", 0, h);
            m.write(h, old.data(), old.size(), written);
            m.close(h);
            // A filler leaves 10240 bytes free.
            dos::DiskFree free;
            ASSERT_EQ(m.disk_free(3, free), 0);
            std::string filler(free.free_bytes() - 10240, 'f');
            m.create("C:\\FILLER.DAT", 0, h);
            m.write(h, filler.data(), filler.size(), written);
            m.close(h);
        };
        Outcome o = d.run(script_for(Way::compressed), "ESC ENTER ENTER",
                          [&](dos::MachineConfig& config) { config.drives[2].root = image.string(); });
        d.machine.reset();  // the image is written back
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        std::string content = testing::run_output("mtype -i '" + image.string() + "' ::APP/NEW.TXT 2>/dev/null");
        EXPECT_TRUE(content == (fits ? fresh : old)) << content.substr(0, 60) << "\n" << o.transcript;
        if (!fits) EXPECT_TRUE(contains(o.transcript, "C:\\APP\\NEW.TXT was left unchanged.")) << o.transcript;
        std::string report = testing::run_output("fsck.fat -n '" + image.string() + "' 2>&1; echo status $?");
        EXPECT_NE(report.find("status 0"), std::string::npos) << report;
    }
}

}  // namespace
}  // namespace kaplore::engine_test
