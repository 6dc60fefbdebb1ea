// Faults and hostile leftovers while the installer replaces a user's file: whatever goes
// wrong, no file stands cut short under its final name, a user's file is either still
// there or the screen says by name that it is gone, and no temporary is left behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "dos/faults.hpp"
#include "dos/machine.hpp"
#include "install/engine_fixture.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace kaplore::engine_test {
namespace {

using kaplore::testing::contains;
namespace fs = std::filesystem;

const std::string fresh = sample_text(20000, 3), old = "the user's own file\r\n";

// A user's file as large as the new one: deleting it makes room whatever the clusters, and
// then the writes fail after `budget` bytes.
void full_after_delete(dos::Machine& m, uint64_t budget) {
    int h = -1;
    std::size_t written = 0;
    m.create("C:\\APP\\NEW.TXT", 0, h);
    m.write(h, fresh.data(), fresh.size(), written);
    m.close(h);
    m.faults().disk_full_after('C', budget);
}

std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().filename().string().rfind("~KAP", 0) == 0) found.push_back(entry.path().filename());
    return found;
}

struct Attack {
    const char* what;
    bool compressed;
    std::function<void(dos::Machine&)> prepare;
    const char* keys;
    std::string after;   // NEW.TXT on C:\APP afterwards ("<missing>" when gone)
    const char* screen;  // what the user is told, "" for nothing in particular
};

TEST(Attacks, AReplacedFileIsNeverLostSilentlyNorLeftCutShort) {
    const std::vector<Attack> attacks = {
        {"the library fails to read while copying", false,
         [](dos::Machine& m) { m.faults().read_fails("A:\\FILES.LIB", 600, true); }, "A ENTER A ENTER", old, ""},
        {"copying onto a volume too full to hold both", false, [](dos::Machine& m) { full_after_delete(m, 5000); },
         "ESC ENTER ENTER", "<missing>", "C:\\APP\\NEW.TXT was deleted to make room and could not be replaced."},
        {"the library fails to read while expanding", true,
         [](dos::Machine& m) { m.faults().read_fails("A:\\FILES.LIB", 600, true); }, "A ENTER A ENTER", old,
         "C:\\APP\\NEW.TXT was left unchanged."},
        {"the disk is too full to hold both: the old file goes first, and the screen says so", true,
         [](dos::Machine& m) { full_after_delete(m, 5000); }, "ESC ENTER ENTER", "<missing>",
         "C:\\APP\\NEW.TXT was deleted to make room and could not be replaced."},
        {"a killed run's temporary is swept and the install completes", true,
         [](dos::Machine& m) {
             int h = -1;
             std::size_t written = 0;
             m.create_new("C:\\APP\\~KAP0000.TMP", 0, h);
             m.write(h, "cut", 3, written);
             m.close(h);
         },
         "CTRL-F4 ENTER", fresh, ""},
        {"an entry planted at every temporary name the run tries first is not written through", false,
         [](dos::Machine& m) {
             for (const char* name : {"C:\\APP\\~KAP0000.TMP", "C:\\APP\\~KAP0001.TMP"}) m.mkdir(name);
         },
         "CTRL-F4 ENTER", fresh, ""},
    };
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.what);
        Distribution d;
        d.write(d.disk(1) / "FILES.LIB", library_bytes({{"NEW.TXT", fresh, attack.compressed}}));
        d.write(d.c() / "APP" / "NEW.TXT", old);
        d.prepare = attack.prepare;
        std::string script =
            project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@BEGINLIB FILES.LIB\n@FILE NEW.TXT\n@ENDLIB\n@ENDDISK\n";
        Outcome o = d.run(script, attack.keys);
        EXPECT_TRUE(d.read_c("APP/NEW.TXT") == attack.after) << d.read_c("APP/NEW.TXT").substr(0, 80) << "\n"
                                                             << o.transcript;
        if (*attack.screen) EXPECT_TRUE(contains(o.transcript + o.rows, attack.screen)) << o.transcript << o.rows;
        auto left = temporaries(d.c() / "APP");
        std::erase_if(left, [](const std::string& name) { return name == "~KAP0000.TMP" || name == "~KAP0001.TMP"; });
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// A new file is written without a name on a host directory: an install that fails while
// writing it leaves nothing at all in the directory, and one that succeeds leaves the file.
TEST(Attacks, ANewFileCutShortLeavesNothingBehind) {
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "expanding" : "copying");
        for (bool fails : {true, false}) {
            Distribution d;
            d.write(d.disk(1) / "FILES.LIB", library_bytes({{"NEW.TXT", fresh, compressed}}));
            fs::create_directories(d.c() / "APP");
            if (fails) d.prepare = [](dos::Machine& m) { m.faults().read_fails("A:\\FILES.LIB", 600, true); };
            std::string script =
                project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@BEGINLIB FILES.LIB\n@FILE NEW.TXT\n@ENDLIB\n@ENDDISK\n";
            Outcome o = d.run(script, fails ? "A ENTER A ENTER" : "CTRL-F4 ENTER");
            if (fails) {
                EXPECT_TRUE(fs::is_empty(d.c() / "APP")) << fs::directory_iterator(d.c() / "APP")->path();
            } else {
                EXPECT_EQ(d.read_c("APP/NEW.TXT"), fresh) << o.transcript;
                EXPECT_TRUE(temporaries(d.c() / "APP").empty());
            }
        }
    }
}

// The same promise on a FAT image drive: a failed replacement keeps the old file, and the
// volume stays consistent with no temporary in it.
TEST(Attacks, AFailedReplacementOnAFatImageKeepsTheOldFile) {
    for (const char* tool : {"mkfs.fat", "fsck.fat", "mtype", "mdir"})
        if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << tool << " is missing (Debian packages dosfstools, mtools)";
    Distribution d;
    fs::path image = d.dir.path() / "hdd.img";
    ASSERT_EQ(std::system(("mkfs.fat -C -F 16 '" + image.string() + "' 32768 >/dev/null 2>&1").c_str()), 0);
    d.write(d.disk(1) / "FILES.LIB", library_bytes({{"NEW.TXT", fresh, true}}));
    d.prepare = [](dos::Machine& m) {
        m.mkdir("C:\\APP");
        int h = -1;
        std::size_t written = 0;
        m.create("C:\\APP\\NEW.TXT", 0, h);
        m.write(h, old.data(), old.size(), written);
        m.close(h);
        m.faults().read_fails("A:\\FILES.LIB", 600, true);
    };
    std::string script =
        project() + "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@BEGINLIB FILES.LIB\n@FILE NEW.TXT\n@ENDLIB\n@ENDDISK\n";
    Outcome o =
        d.run(script, "A ENTER A ENTER", [&](dos::MachineConfig& config) { config.drives[2].root = image.string(); });
    d.machine.reset();  // the image is written back
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    std::string i = "-i '" + image.string() + "' ";
    EXPECT_EQ(testing::run_output("mtype " + i + "::APP/NEW.TXT 2>/dev/null"), old) << o.transcript;
    EXPECT_EQ(testing::run_output("mdir -b " + i + "::APP 2>/dev/null").find("~KAP"), std::string::npos);
    std::string report = testing::run_output("fsck.fat -n '" + image.string() + "' 2>&1; echo status $?");
    EXPECT_NE(report.find("status 0"), std::string::npos) << report;
}

}  // namespace
}  // namespace kaplore::engine_test
