// A script that loops for ever can be interrupted: Ctrl-Break at the interpreter's own DOS
// calls, the headless time limit, and the stop signals, each ending the run as a fatal error does.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support/process.hpp"
#include "support/script_run.hpp"
#include "support/text.hpp"
#include "ui/handlers.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::minimal_project;
using testing::ScriptRun;

// The label jumps to itself, so a run that reaches it ends only when something outside the script
// stops it.
const std::string endless = std::string(minimal_project) + "L1: @GOTO L1\n";
constexpr const char* question = "Do you wish to terminate installation (Y/N)?";

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The search resumes one character past each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Compiles with the run's break and stop handlers in place, as the installer has them.
int compile_with_handlers(ScriptRun& r) {
    // A result of -1 from open() means go on; any other value is already the outcome and is
    // returned as it is. The handlers come after it because they take the run by dereferencing
    // r.run.
    if (int opened = r.open(); opened != -1) return opened;
    ui::install_handlers(*r.run);
    return r.compile_opened();
}

TEST(Interrupt, CtrlBreakTypedAheadReachesAnEndlessLoop) {
    struct Case {
        const char* keys;
        std::size_t questions;
    } cases[] = {{"+CTRL-BREAK Y", 1}, {"+CTRL-BREAK N +CTRL-BREAK Y", 2}};
    for (const auto& c : cases) {
        ScriptRun r(endless, c.keys);
        r.machine.front_end->set_time_limit(20);  // only a broken build gets this far
        EXPECT_EQ(compile_with_handlers(r), 0) << c.keys;
        EXPECT_EQ(count_of(r.transcript(), question), c.questions) << c.keys;
    }
}

TEST(Interrupt, TheTimeLimitEndsAnEndlessLoopInProcess) {
    ScriptRun r(endless, "");
    r.machine.front_end->set_time_limit(0.05);
    // The child process test below expects this same code as the exit status of the real program.
    EXPECT_EQ(compile_with_handlers(r), 126);
    EXPECT_TRUE(contains(r.machine.front_end->stop_reason(), "time limit of 0.05 seconds"))
        << r.machine.front_end->stop_reason();
}

// The real installer on a fresh C: holding `script`, run headless with `extra` options.
class Child {
public:
    // The member initializers have created c_ by the time this body runs, so the script can be
    // written straight into it.
    explicit Child(const std::string& script) { std::ofstream(c_ / "KAPLORE.DAT", std::ios::binary) << script; }
    ~Child() {
        // After a reaped child pid_ is -1, and kill() with -1 would signal every process this user
        // may signal. A child still running is killed and reaped before its folder is removed.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

    bool start(const std::vector<std::string>& extra) {
        const char* binary = std::getenv("KAPLORE_BIN");
        if (!binary) return false;
        std::vector<std::string> args = {binary,   "--drive", "C=" + c_.string(), "--program", "C:\\KAPLORE.EXE",
                                         "--keys", ""};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // These pointers lead into the strings of `args`, so the vector must be complete by now
        // and must not change until the spawn is done.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, 2, (dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bool ok = posix_spawn(&pid_, binary, &files, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&files);
        return ok;
    }

    // Polls (bounded) until `condition` holds.
    template <class Condition>
    static bool eventually(Condition condition) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before the clock, so one that already holds returns at once
        // without sleeping.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The exit status once the child ended (-1 if it did not within the bound).
    int wait_for_exit() {
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child still runs and its pid once it has ended,
        // which also reaps it.
        bool ended = eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
        if (!ended) return -1;
        // The system may reuse a reaped pid, so it is forgotten here. On the timeout path above it
        // is kept, for the destructor to kill.
        pid_ = -1;
        // Death by a signal stays distinct from an exit code: an unhandled SIGTERM (15) gives
        // 1015, while a run that catches it and exits gives 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }

    std::string err() const {
        std::ifstream in(dir_ / "stderr");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    pid_t pid() const { return pid_; }
    const fs::path& c() const { return c_; }

private:
    // Must stay declared before c_, whose initializer uses it; members are initialized in order of
    // declaration.
    fs::path dir_ =
        fs::temp_directory_path() / ("kaplore-child-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    // The comma expression creates both folders, then yields the path.
    fs::path c_ = (fs::create_directories(dir_ / "c"), dir_ / "c");
    pid_t pid_ = -1;
};

TEST(Interrupt, TheTimeLimitEndsAHeadlessRunWithExitCode126) {
    Child child(endless);
    if (!child.start({"--time-limit", "0.2"})) GTEST_SKIP() << "KAPLORE_BIN is not set (run under ctest)";
    EXPECT_EQ(child.wait_for_exit(), 126);
    EXPECT_TRUE(contains(child.err(), "kaplore: the time limit of 0.2 seconds ran out")) << child.err();
}

TEST(Interrupt, StopSignalsEndTheRunWithTheirExitCode) {
    struct Case {
        int sig;
        int code;
        const char* name;
    } cases[] = {{SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}, {SIGINT, 130, "SIGINT"}};
    for (const auto& c : cases) {
        // The directory shows that the run has its handlers and is in the loop.
        Child child(std::string(minimal_project) + "@MKDIR(\"C:\\\\READY\")\nL1: @GOTO L1\n");
        if (!child.start({})) GTEST_SKIP() << "KAPLORE_BIN is not set (run under ctest)";
        ASSERT_TRUE(Child::eventually([&] { return fs::exists(child.c() / "READY"); })) << c.name;
        kill(child.pid(), c.sig);
        EXPECT_EQ(child.wait_for_exit(), c.code) << c.name;
        EXPECT_TRUE(contains(child.err(), std::string("kaplore: ended by ") + c.name)) << child.err();
    }
}

}  // namespace
}  // namespace kaplore
