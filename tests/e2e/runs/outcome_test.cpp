// Every way a run can end, told once and the same way: the exit code of an unattended run,
// the last line on standard error, the last line of the log and the JSON `result` of a plan
// listing; a terminal run of the same script keeps the installer's own exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/script_run.hpp"
#include "support/text.hpp"
#include "support/tmux.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using testing::shell_quoted;

std::string last_line(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    auto cut = trimmed.rfind('\n');
    return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

// The installer started from floppy A: (its script on disk "Disk 1") with C: a fresh folder and
// B: an empty floppy drive.
class Outcomes : public ::testing::Test {
protected:
    void SetUp() override {
        kaplore_ = std::getenv("KAPLORE_BIN") ? std::getenv("KAPLORE_BIN") : "";
        if (kaplore_.empty()) GTEST_SKIP() << "run under ctest";
        std::ofstream(disk_ / "DISK.ID", std::ios::binary) << "Demo\r\n1.0\r\nDisk 1\r\n";
    }

    struct Result {
        int code = -1;
        std::string err, log, out;
    };

    // Runs `body` after the project block; `shell_around` may wrap the command (for a signal).
    // With `c_from_profile`, the options' profile maps C: (the fresh folder) itself.
    Result run(const std::string& body, const std::string& options, const std::string& shell_around = "",
               bool c_from_profile = false) {
        std::ofstream(disk_ / "KAPLORE.DAT", std::ios::binary) << testing::minimal_project << body;
        fs::remove_all(dir_.path() / "c");
        fs::path c = dir_.subdir("c"), log = dir_.path() / "run.log";
        fs::remove(log);
        std::string command = shell_quoted(kaplore_) + " --drive A=floppy:" + shell_quoted(disk_.string()) +
                              " --drive B=floppy:" + (c_from_profile ? "" : " --drive C=" + shell_quoted(c.string())) +
                              " --program 'A:\\KAPLORE.EXE' --log " + shell_quoted(log.string()) + " " + options;
        if (!shell_around.empty()) command = shell_around + " " + shell_quoted(command);
        command = "(" + command + ") </dev/null >" + shell_quoted((dir_.path() / "out").string()) + " 2>" +
                  shell_quoted((dir_.path() / "err").string());
        int status = std::system(command.c_str());
        Result r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = testing::read_host(dir_.path() / "err");
        r.log = testing::read_host(log);
        r.out = testing::read_host(dir_.path() / "out");
        return r;
    }

    testing::TempDir dir_;
    fs::path disk_ = dir_.subdir("disk1");
    std::string kaplore_;
};

const std::string endless = "L1: @GOTO L1\n";
// Signals the run once it is in its endless loop (the folder shows it is there).
const std::string signal_when_ready =
    "sh -c 'eval \"exec $0\" & pid=$!; n=0; while [ ! -d \"$C/READY\" ] && [ $n -lt 2000 ]; do sleep 0.01; n=$((n+1)); "
    "done; kill -TERM $pid; wait $pid'";

TEST_F(Outcomes, EachEndingHasItsExitCodeAndOneLineEverywhere) {
    struct Case {
        const char* name;
        std::string body, options;
        int code;
        std::string line;          // the last line of standard error, without "kaplore: "
        const char* json_outcome;  // the plan listing's result.outcome; null where no listing is run
        bool signal = false;
    };
    const std::string missing_disk = "@DEFINEDISK\n@LABEL = \"Disk 2\"\n@FILE A.TXT\n@ENDDISK\n";
    const std::string blank_floppy = "@DEFINEPROJECT\n@NAME = \"Demo\"\n@VERSION = \"1.0\"\n@OUTDRIVE = B\n"
                                     "@ENDPROJECT\n@DEFINEDISK\n@LABEL = \"Disk 1\"\n@FILE DISK.ID\n"
                                     "@OUT \"Output 1\":DISK.CPY\n@ENDDISK\n";
    const std::vector<Case> cases = {
        {"completed", "@RETURNVALUE(5)\n", "--unattended", 0, "the installation completed", "completed"},
        {"error window", "@BOGUS\n", "--unattended", 1,
         "the installation ended: Line: 7 Syntax Error: \"@BOGUS\" was not expected", "error"},
        {"a prompt nothing answers", blank_floppy, "--unattended", 1,
         "the installation ended: Please place a blank, formatted disk in drive B: Press [Esc] to exit, any other key "
         "to continue...",
         "error"},
        {"ended by the user", endless, "--unattended --keys '+CTRL-BREAK Y'", 3,
         "the installation was ended by the user: Ctrl-Break", nullptr},
        {"missing disk", missing_disk, "--unattended", 4,
         "the installation ended: no medium carries the disk labeled \"Disk 2\"", "missing_disk"},
        {"keys ran out", endless, "--unattended --keys '+CTRL-BREAK'", 125,
         "the scripted keys ran out while the program waited for a key (1 key typed)", nullptr},
        {"time limit", endless, "--unattended --time-limit 0.2", 126,
         "the time limit of 0.2 seconds ran out before the run ended", nullptr},
        {"signal", "@MKDIR(\"C:\\\\READY\")\n" + endless, "--unattended", 143, "ended by SIGTERM", nullptr, true},
    };
    for (const auto& c : cases) {
        std::string around = c.signal ? "C=" + shell_quoted((dir_.path() / "c").string()) + " " + signal_when_ready : "";
        Result r = run(c.body, c.options, around);
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
        EXPECT_EQ(last_line(r.err), "kaplore: " + c.line) << c.name;
        EXPECT_EQ(last_line(r.log), "Result: " + c.line + " (exit code " + std::to_string(c.code) + ", DOS exit code " +
                                        (c.code == 0 ? "5" : c.code >= 126 ? std::to_string(c.code) : "0") + ")")
            << c.name;
        if (!c.json_outcome) continue;
        Result listed = run(c.body, "--list --json");
        EXPECT_EQ(listed.code, c.code) << c.name << "\n" << listed.err;
        auto document = nlohmann::json::parse(listed.out, nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << c.name << ": " << listed.out;
        EXPECT_EQ(document["result"]["outcome"], c.json_outcome) << c.name;
        EXPECT_EQ(document["result"]["exit_code"], c.code) << c.name;
        EXPECT_TRUE(document["files"].is_array()) << c.name;
    }
}

// A drive that fills up while a file is written: the run ends with the disk-space window as
// its reason, and the log names as written no file that is not there.
TEST_F(Outcomes, AFullDriveEndsTheRunAndTheLogNamesNoLostFile) {
    std::string big(20000, 'x');
    std::ofstream(disk_ / "BIG.TXT", std::ios::binary) << big;
    std::ofstream(disk_ / "SMALL.TXT", std::ios::binary) << "small";
    fs::path profile = dir_.path() / "full.toml";
    std::ofstream(profile) << "[drives.C]\nkind = \"hard\"\nroot = \"" << (dir_.path() / "c").string()
                           << "\"\n[faults.C]\ndisk_full_after = 1000\n";
    Result r = run("@DEFINEDISK\n@LABEL = \"Disk 1\"\n@FILE SMALL.TXT\n@FILE BIG.TXT\n@ENDDISK\n",
                   "--unattended --machine " + shell_quoted(profile.string()), "", true);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(last_line(r.err).rfind("kaplore: the installation ended: ", 0), 0u) << r.err;
    EXPECT_TRUE(testing::contains(last_line(r.err), "Drive C: only has 0 bytes free")) << r.err;
    EXPECT_TRUE(testing::contains(r.log, "Writing: C:\\DEMO\\SMALL.TXT")) << r.log;
    EXPECT_FALSE(testing::contains(r.log, "Writing: C:\\DEMO\\BIG.TXT")) << r.log;
    EXPECT_FALSE(fs::exists(dir_.path() / "c" / "DEMO" / "BIG.TXT"));
}

// The reason is DOS text, shown on the host converted once from the machine's code page.
TEST_F(Outcomes, TheReasonIsShownInUtf8) {
    Result r = run("@DEFINEDISK\n@LABEL = \"Disk \x90\"\n@FILE A.TXT\n@ENDDISK\n", "--unattended");
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(last_line(r.err), "kaplore: the installation ended: no medium carries the disk labeled \"Disk \u00C9\"");
    EXPECT_TRUE(testing::contains(r.log, "labeled \"Disk \u00C9\" (exit code 4")) << r.log;
}

// Without --unattended the run keeps the installer's own exit codes: 0 after an error window
// acknowledged with Esc, @RETURNVALUE's after a completed run; --strict-exit makes them tell.
TEST_F(Outcomes, OtherRunsKeepTheInstallersExitCode) {
    EXPECT_EQ(run("@BOGUS\n", "--keys ESC").code, 0);
    EXPECT_EQ(run("@RETURNVALUE(5)\n", "--keys ''").code, 5);
    EXPECT_EQ(run("@BOGUS\n", "--keys ESC --strict-exit").code, 1);
}

TEST_F(Outcomes, ATerminalRunKeepsTheInstallersExitCode) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    std::ofstream(disk_ / "KAPLORE.DAT", std::ios::binary) << testing::minimal_project << "@BOGUS\n";
    testing::Tmux tmux{"outcome"};
    std::string program = shell_quoted(kaplore_) + " --drive A=floppy:" + shell_quoted(disk_.string()) +
                          " --drive C=" + shell_quoted(dir_.subdir("c").string()) +
                          " --program 'A:\\KAPLORE.EXE'; echo \"installer ended: $?\"; sleep 60";
    ASSERT_EQ(
        std::system((tmux.command + " -f /dev/null -u new-session -d -x 100 -y 30 " + shell_quoted(program)).c_str()),
        0);
    tmux.pane_showing("\"@BOGUS\" was not expected");
    tmux.send("Escape");
    std::string end = tmux.pane_showing("installer ended:");
    EXPECT_NE(end.find("installer ended: 0"), std::string::npos) << end;
}

}  // namespace
}  // namespace kaplore
