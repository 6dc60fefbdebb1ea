// DOS exec on the host: refused, or run with posix_spawn and waited for.
#include "dos/programs.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

#include "dos/argv.hpp"
#include "dos/drives.hpp"
#include "dos/machine.hpp"

namespace kaplore::dos {

namespace {

// Yields "NAME=value" strings for the child. The DOS PATH entry is skipped and one PATH is
// appended last, so the child gets a single PATH even when the DOS environment defines none.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& environment) {
    std::vector<std::string> out;
    for (auto& [name, value] : environment)
        if (name != "PATH") out.push_back(name + "=" + value);
    // DOS's PATH names DOS directories; the child looks for host programs.
    const char* host_path = std::getenv("PATH");
    out.push_back(std::string("PATH=") + (host_path ? host_path : "/usr/bin:/bin"));
    return out;
}

}  // namespace

// Runs of blanks separate words and never yield empty ones; a blank command gives an empty vector.
// Quotes have no meaning here: `a "b c"` becomes three words, `a`, `"b` and `c"`.
std::vector<std::string> split_command(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    for (char c : command) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // A moved-from string has an unspecified value, so clear() is what makes the next word
            // start empty.
            if (!word.empty()) words.push_back(std::move(word)), word.clear();
        } else {
            word.push_back(c);
        }
    }
    // The last word has no blank after it to push it.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

uint16_t Programs::run(std::string_view command, bool shell, const std::filesystem::path& cwd,
                       const std::map<std::string, std::string>& environment, int& exit_code) {
    // For the shell the command stays one argument, so /bin/sh does its own splitting and quoting.
    auto args = shell ? std::vector<std::string>{"/bin/sh", "-c", std::string(command)} : split_command(command);
    return run_argv(std::move(args), shell, cwd, environment, exit_code);
}

uint16_t Programs::run_argv(std::vector<std::string> args, bool shell, const std::filesystem::path& cwd,
                            const std::map<std::string, std::string>& environment, int& exit_code) {
    // Set before the checks, so each error return leaves -1 rather than a stale code.
    exit_code = -1;
    if (policy_ == ProgramPolicy::refuse) return err_file_not_found;
    if (args.empty() || args[0].empty()) return err_file_not_found;
    auto env = child_environment(environment);
    auto argv = null_terminated(args);
    auto envp = null_terminated(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The directory changes in the child only; this process keeps its own.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // Called only once the refusal and empty-command checks have passed. From here on there is no
    // early return before after_, so the hooks stay paired even when the spawn fails.
    if (before_) before_();
    pid_t pid = 0;
    int rc = shell ? posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv.data(), envp.data())
                   : posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc == 0) {
        // A signal handled here can interrupt the wait; it is retried so that the child is reaped
        // and status filled in.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (after_) after_();
    if (rc != 0) return rc == ENOENT || rc == ENOTDIR ? err_file_not_found : err_access_denied;
    // A child killed by a signal reports 128 plus its number, as shells do: signal 9 gives 137.
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ok;
}

// Resolves the current drive's "." (drive 2 gives "C:.") and asks its volume for the matching host
// directory; dir is set only on success.
uint16_t Machine::program_directory(std::string& dir) {
    Located at;
    std::string here = std::string{char('A' + drives_->current), ':', '.'};
    if (auto e = resolve(here, at, false)) return e;
    if (!at.exists) return fail(err_path_not_found);
    auto host = at.volume->host_path(at.dos.dirs, at.dos.name);
    if (!host) return fail(err_path_not_found);  // an image has no host directory to run in
    dir = *host;
    return ok;
}

namespace {

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

}  // namespace

// Under the host policy the directory is resolved first, so a current directory without a host
// path fails before anything is started.
uint16_t Machine::exec(std::string_view command, bool shell, int& exit_code) {
    exit_code = -1;
    if (programs_->policy() == ProgramPolicy::refuse) return fail(err_file_not_found);
    if (programs_->policy() == ProgramPolicy::dosbox) {
        // The line goes on as given, without the program lookup and the < > | check that exec_argv
        // makes.
        if (shell) return emulate(std::string(command), exit_code);
        return exec_argv(split_command(command), exit_code);
    }
    std::string dir;
    if (auto e = program_directory(dir)) return e;
    note_outside_changes();
    // Programs returns a bare DOS code; fail() is applied here, in Machine.
    if (auto e = programs_->run(command, shell, dir, environment_, exit_code)) return fail(e);
    return ok;
}

uint16_t Machine::exec_argv(const std::vector<std::string>& argv, int& exit_code) {
    exit_code = -1;
    if (programs_->policy() == ProgramPolicy::refuse) return fail(err_file_not_found);
    if (programs_->policy() == ProgramPolicy::dosbox) {
        // The emulator's interpreter says nothing a caller can test for a program it lacks.
        if (argv.empty() || !program_found(argv[0])) return fail(err_file_not_found);
        std::string line = joined(argv);
        // Its interpreter would redirect where DOS hands the program these characters.
        if (line.find_first_of("<>|") != std::string::npos) {
            note_program("cannot hand \"" + line + "\" to the program: the emulator's interpreter would redirect at < > |");
            return fail(err_access_denied);
        }
        return emulate(line, exit_code);
    }
    std::string dir;
    if (auto e = program_directory(dir)) return e;
    note_outside_changes();
    if (auto e = programs_->run_argv(argv, false, dir, environment_, exit_code)) return fail(e);
    return ok;
}

// Programs::run_argv alone calls these, so they surround host programs and not emulated ones. A
// new pair replaces the former one.
void Machine::set_exec_hooks(std::function<void()> before, std::function<void()> after) {
    programs_->set_hooks(std::move(before), std::move(after));
}

}  // namespace kaplore::dos
