// Installs cut short on a FAT16 partition behind a master boot record: a stored member of
// 3 MB copied as a new file or over an old one, ended by Abort after a read fault, Retry then
// Abort, a full disk, the keys running out, or SIGTERM halfway or while the image is written
// back. After each, fsck.fat finds the volume clean, no temporary is left, the user's other
// file is intact, and the old file is intact unless the new one was complete.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support/image_fixture.hpp"

namespace kaplore::images {
namespace {

constexpr uint64_t partition_start = 2048;  // sectors
constexpr uint64_t offset = partition_start * 512;
constexpr std::size_t member_size = 3 << 20;

const char* const script = R"(@DEFINEPROJECT
    @NAME = "Test Product"
    @VERSION = "1.0"
    @OUTDRIVE = C
    @SUBDIR = "\\APP"
@ENDPROJECT
@DEFINEDISK
@LABEL = "Disk 1"
@BEGINLIB DATA.LIB
@FILE BIG.DAT
@ENDLIB
@ENDDISK
)";

struct Ending {
    const char* name;
    const char* faults;  // profile tables
    const char* keys;
    int exit_code;          // -1: any the run gives (not a death by signal)
    const char* last_line;  // of standard error; empty: not checked
    bool installed;         // the new file is complete and in place
    bool old_may_go;        // the old file may have been deleted to make room (never cut short)
    friend void PrintTo(const Ending& e, std::ostream* out) { *out << e.name; }
};

const char* const read_fault = "[faults.A]\nread_fails = [{ file = 'DATA.LIB', offset = 1500000 }]\n";
const char* const read_faults = "[faults.A]\nread_fails = [{ file = 'DATA.LIB', offset = 1500000, always = true }]\n";

const Ending endings[] = {
    {"AbortAfterAReadFault", read_fault, "A ESC", -1, "", false, false},
    {"RetryThenAbort", read_faults, "R A ESC", -1, "", false, false},
    {"AFullDisk", "[faults.C]\ndisk_full_after = 1000000\n", "ESC", -1, "", false, true},
    {"KeysRunOutAtTheFault", read_fault, "", 125, "", false, false},
    {"SigtermHalfway", "[faults.C]\nsigterm_after = 1500000\n", "", 143, "kaplore: ended by SIGTERM", false, false},
    {"SigtermWhileTheImageIsWrittenBack", "[faults.C]\nsigterm_at_write_back = true\n", "", 143,
     "kaplore: ended by SIGTERM", true, false},
};

struct Case {
    Ending ending;
    bool replacing;
    friend void PrintTo(const Case& c, std::ostream* out) {
        *out << c.ending.name << (c.replacing ? " replacing" : " new");
    }
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const auto& e : endings)
        for (bool replacing : {false, true}) all.push_back({e, replacing});
    return all;
}

std::string last_line(const std::string& text) {
    std::string trimmed = text.substr(0, text.find_last_not_of('\n') + 1);
    return trimmed.substr(trimmed.find_last_of('\n') + 1);
}

class CutShort : public ImageTest, public ::testing::WithParamInterface<Case> {
protected:
    // A 34 MB disk: a master boot record with one FAT16 partition at sector 2048.
    bool make_disk() { return make_partitioned(image()); }

    bool make_distribution() {
        spit(at("A/DISK.ID"), "Test Product\r\n1.0\r\nDisk 1\r\n");
        spit(at("A/KAPLORE.DAT"), script);
        spit(at("BIG.DAT"), pattern_text(member_size, 7));
        return sh(shell_quoted(KAPLORE_BINARY_DIR "/kaplib") + " pack --store " +
                  shell_quoted(at("A/DATA.LIB").string()) + " " + shell_quoted(at("BIG.DAT").string()));
    }

    bool put(const std::string& path, const std::string& text) {
        spit(at("put.bin"), text);
        return sh("mcopy -o " + shell_quoted(at("put.bin").string()) + " " + inside(image(), path, offset));
    }

    // The installer over this machine: its wait status, standard error in `err`.
    int install(const Ending& e, std::string& err) {
        spit(at("machine.toml"), "[drives.A]\nkind = 'floppy'\nmedia = ['" + at("A").string() +
                                     "']\n[drives.C]\nkind = 'hard'\nimage = '" + image().string() + "'\n" + e.faults);
        std::vector<std::string> args = {kaplore_, "--machine", at("machine.toml").string(), "--headless", "--keys",
                                         e.keys,   "--screens", at("screens.txt").string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, at("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        int status = -1;
        if (posix_spawn(&pid, kaplore_.c_str(), &files, nullptr, argv.data(), environ) == 0) ::waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&files);
        err = slurp(at("err.txt"));
        return status;
    }

    fs::path image() const { return at("hdd.img"); }

    std::string kaplore_ = std::getenv("KAPLORE_BIN") ? std::getenv("KAPLORE_BIN") : "";
};

TEST_P(CutShort, LeavesTheImageCleanAndTheOldFilesIntact) {
    REQUIRE_IMAGE_TOOLS();
    if (kaplore_.empty() || !fs::exists(KAPLORE_BINARY_DIR "/kaplib")) GTEST_SKIP() << "run under ctest";
    const auto& [e, replacing] = GetParam();
    ASSERT_TRUE(make_disk());
    ASSERT_TRUE(make_distribution());
    ASSERT_TRUE(put("KEEP.TXT", "the user's own file\r\n"));
    if (replacing) {
        ASSERT_TRUE(sh("mmd " + inside(image(), "APP", offset)));
        ASSERT_TRUE(put("APP/BIG.DAT", pattern_text(200000, 3)));
    }

    std::string err;
    int status = install(e, err);
    std::string screens = slurp(at("screens.txt"));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                   << err << screens;
    if (e.exit_code != -1) EXPECT_EQ(WEXITSTATUS(status), e.exit_code) << err << screens;
    if (*e.last_line) EXPECT_EQ(last_line(err), e.last_line) << err;

    auto report = fsck(image(), offset);
    EXPECT_TRUE(fsck_clean(report)) << report;
    EXPECT_EQ(report.find("Reclaimed"), std::string::npos) << report;
    EXPECT_EQ(mtype(image(), "KEEP.TXT", offset), "the user's own file\r\n");
    std::string expected = e.installed ? pattern_text(member_size, 7) : replacing ? pattern_text(200000, 3) : "";
    std::string found = mtype(image(), "APP/BIG.DAT", offset);
    EXPECT_TRUE(found == expected || (e.old_may_go && found.empty()))
        << "APP/BIG.DAT holds " << found.size() << " bytes, not " << expected.size();
    EXPECT_EQ(mdir(image(), "APP", offset).find("~KAP"), std::string::npos) << "a temporary was left";
    for (auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".kaplore-"), std::string::npos) << "a copy was left behind";
}

INSTANTIATE_TEST_SUITE_P(Endings, CutShort, ::testing::ValuesIn(cases()), [](const auto& info) {
    return std::string(info.param.ending.name) + (info.param.replacing ? "Replacing" : "New");
});

}  // namespace
}  // namespace kaplore::images
