// The host entry: reads the command line and profile, builds the machine, attaches a front
// end, runs the installer and turns the way it ended into the process exit code.
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <langinfo.h>
#include <unistd.h>

#include "host/config.hpp"
#include "host/cp437.hpp"
#include "host/dosbox_conf.hpp"
#include "host/headless.hpp"
#include "host/outcome_report.hpp"
#include "host/plan_print.hpp"
#include "host/screenshot.hpp"
#include "host/signals.hpp"
#include "host/terminal.hpp"
#include "host/unattended.hpp"
#include "installer/installer_main.hpp"
#include "run/outcome.hpp"
#include "run/plan_listing.hpp"
#include "run/run.hpp"

namespace {

using namespace kaplore;

// Gives back the code it was passed, so a caller can print the message and leave in one statement.
int fail(const std::string& message, int code) {
    std::cerr << "kaplore: " << message << '\n';
    return code;
}

// The switch is looked for at index 1, so a list with a single entry has none. Only run_terminal
// asks, because a headless run that makes no listing already sends the program's output to the
// host's standard output.
bool wants_banner(const host::HostOptions& options) {
    return options.dos_args.size() >= 2 && (options.dos_args[1] == "-v" || options.dos_args[1] == "-V");
}

void report_reboot(const dos::Machine& machine) {
    if (machine.reboot_requested())
        std::cerr << "kaplore: the installer restarted the machine; the host itself is not restarted\n";
}

// The images are written back with the stop signals held, while they are still noted. An
// image that could not be written back means the installation is not there: a run that
// completed ends with that error instead.
void commit_media(dos::Machine& machine, std::ostream& err, run::Outcome& outcome) {
    std::vector<std::string> problems;
    host::hold_stop_signals([&] { problems = machine.commit_media(); });
    for (const auto& problem : problems) err << "kaplore: " << problem << '\n';
    if (!problems.empty() && outcome.ending == run::Ending::completed)
        outcome = {run::Ending::error, problems.front()};
}

// The machine layer may refuse a configuration the profile checks let through.
std::unique_ptr<dos::Machine> build_machine(const host::HostOptions& options) {
    // A standard exception from the constructor becomes an OptionError, so main answers with the
    // bad-options code instead of calling it an internal error.
    try {
        return std::make_unique<dos::Machine>(options.machine);
    } catch (const std::exception& error) {
        throw host::OptionError(std::string("the machine cannot be built: ") + error.what());
    }
}

// The font is read before anything runs, so a missing one is a bad option.
std::unique_ptr<host::ScreenPictures> screen_pictures(const host::HostOptions& options) {
    // Null means that no pictures were asked for, and run_headless tests for it before each use.
    if (options.screenshot_path.empty() && options.screenshots_dir.empty()) return nullptr;
    try {
        return std::make_unique<host::ScreenPictures>(options.font_path, options.screenshot_path,
                                                      options.screenshots_dir);
    } catch (const host::ScreenshotError& error) {
        throw host::OptionError(std::string(options.screenshot_path.empty() ? "--screenshots: " : "--screenshot: ") +
                                error.what());
    }
}
// The stop signals noted for as long as a run lasts (the terminal front end takes SIGINT itself).
struct StopSignals {
    // Taking and releasing follow the scope, so the signals are handed back on an early return or
    // an exception as well.
    explicit StopSignals(bool with_interrupt) { host::take_stop_signals(with_interrupt); }
    ~StopSignals() { host::release_stop_signals(); }
    // A copy would release the signals when it went away, while the run still relied on them.
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

// The answer policy of the run, with its log, progress lines and blank media; null when no
// unattended option was given.
class RunAnswers {
public:
    RunAnswers(const host::HostOptions& options, bool headless) : options_(options) {
        if (!options.uses_answers) return;
        answers_ = options.answers;
        if (!options.log_path.empty()) {
            log_.open(options.log_path, std::ios::binary | std::ios::trunc);
            if (!log_) throw host::OptionError("--log: cannot write '" + options.log_path + "'");
            answers_.log = [this](const std::string& line) { log_ << line << '\n' << std::flush; };
        }
        if (headless && isatty(2)) answers_.progress = [](const std::string& line) { std::cerr << line << '\n'; };
        if (!options.answers.blank_media_dir.empty())
            answers_.make_blank_medium = [this, dir = options.answers.blank_media_dir](const std::string& label) {
                if (!options_.list) return host::make_blank_medium(dir, label);
                std::string scratch = scratch_dir();
                return scratch.empty() ? std::string() : host::make_blank_medium(scratch, label);
            };
    }
    ~RunAnswers() {
        std::error_code ignored;
        if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
    }
    run::Answers* get() { return options_.uses_answers ? &answers_ : nullptr; }
    // Names the disk a run waited for in vain, when it did.
    std::string missing_disk() const {
        return answers_.missing_label.empty()
                   ? std::string()
                   : "no medium carries the disk labeled \"" + answers_.missing_label + "\": ";
    }
    // An emulator configuration written for a run whose images then could not be given back
    // would start in a product that is not there.
    void unsave_if_failed(const run::Outcome& outcome) const {
        std::error_code ignored;
        if (outcome.ending != run::Ending::completed && !options_.write_dosbox_conf.empty())
            std::filesystem::remove(options_.write_dosbox_conf, ignored);
    }
    // The emulator's configuration only for an installation that completed: it would start in a
    // product that is not all there.
    void save(dos::Machine& machine, const run::Outcome& outcome) const {
        bool completed = outcome.ending == run::Ending::completed;
        if (completed && !options_.write_dosbox_conf.empty() && !options_.list && !answers_.installed_directory.empty())
        {
            auto problem = host::write_installed_dosbox_conf(machine, options_.write_dosbox_conf,
                                                             options_.dosbox_conf, answers_.installed_directory);
            if (!problem.empty()) std::cerr << "kaplore: " << problem << '\n';
            wrote_conf_ = problem.empty();
        }
        if (options_.record_answers_path.empty()) return;
        std::ofstream out(options_.record_answers_path, std::ios::binary | std::ios::trunc);
        out << host::answers_file_text(answers_.asked());
        if (!out) std::cerr << "kaplore: --record-answers: cannot write '" << options_.record_answers_path << "'\n";
    }

private:
    // A plan listing makes its blank media in a folder of its own, removed afterwards: their
    // contents stay in memory, and not even an empty folder is left in --blank-media's.
    std::string scratch_dir() {
        // The first blank medium makes the folder and later ones reuse it. mkdtemp writes the
        // final name over the X characters of pattern. On failure scratch_ stays empty, so the
        // next call tries again.
        if (scratch_.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "kaplore-list-XXXXXX").string();
            if (::mkdtemp(pattern.data())) scratch_ = pattern;
        }
        return scratch_;
    }

    const host::HostOptions& options_;
    std::string scratch_;
    run::Answers answers_;
    std::ofstream log_;
    mutable bool wrote_conf_ = false;  // this run wrote --write-dosbox-conf's file
};

// A run the front end stopped (a signal, the time limit) ended so, whatever the installer noted.
run::Outcome stopped_outcome(const std::string& reason, int stop_code) {
    return {stop_code == host::exit_time_limit ? run::Ending::time_limit : run::Ending::signal, reason};
}

// Tells how the run ended, once: the log's last line and, where asked, the line on standard error.
host::RunReport report_outcome(const host::HostOptions& options, RunAnswers& answers, const run::Outcome& outcome,
                               int dos_exit_code, int stop_code, bool to_stderr) {
    host::RunReport report{outcome, dos_exit_code,
                           host::exit_code_for(outcome, dos_exit_code, stop_code, options.strict_exit)};
    if (auto* policy = answers.get()) policy->note(host::outcome_log_line(report));
    if (to_stderr) std::cerr << "kaplore: " << host::outcome_sentence(outcome) << '\n';
    return report;
}

int run_headless(const host::HostOptions& options) {
    if (!options.hint.empty()) std::cerr << "kaplore: " << options.hint << '\n';
    auto pictures = screen_pictures(options);
    std::ofstream transcript;
    if (!options.screens_path.empty()) {
        transcript.open(options.screens_path, std::ios::binary | std::ios::trunc);
        if (!transcript) return fail("--screens: cannot write '" + options.screens_path + "'", host::exit_bad_options);
    }
    auto owned_machine = build_machine(options);
    dos::Machine& machine = *owned_machine;
    host::HeadlessFrontEnd front_end(machine, options.keys, transcript.is_open() ? &transcript : nullptr);
    if (pictures) front_end.on_screen([&](const dos::Video& video, int number) { pictures->every(video, number); });
    if (options.time_limit > 0) front_end.set_time_limit(options.time_limit);
    StopSignals signals(true);
    RunAnswers answers(options, true);
    // A plan listing owns standard output: the program's own output is dropped.
    run::PlanListing plan;
    std::ostringstream program_output;
    if (options.list) answers.get()->plan = &plan;
    int code = 0, stop_code = 0;
    run::Outcome outcome;
    try {
        code = installer::installer_main(machine, options.dos_args, options.list ? program_output : std::cout, std::cerr,
                                   answers.get(), &outcome);
    } catch (const dos::RunStopped& stopped) {
        code = stop_code = stopped.exit_code;
    } catch (const dos::KeysExhausted& ended) {
        std::size_t typed = front_end.keys_typed();
        outcome = {run::Ending::keys_ran_out, answers.missing_disk() + ended.what() + " (" + std::to_string(typed) +
                                                  (typed == 1 ? " key" : " keys") + " typed)"};
        front_end.write_screen("keys ran out");
        if (!transcript.is_open()) std::cerr << host::screen_text(machine.video());
    } catch (const run::RunEnded& ended) {
        code = ended.exit_code;
        outcome = ended.outcome;
    }
    outcome.message = host::dos_text_to_utf8(machine.codepage(), outcome.message);  // the installer's text, once
    answers.save(machine, outcome);  // reads the installed AUTOEXEC.BAT before the images are given back
    commit_media(machine, std::cerr, outcome);
    answers.unsave_if_failed(outcome);
    std::string stop_reason = front_end.stop_reason();
    if (stop_reason.empty()) stop_reason = host::stop_noted_late(code);
    if (!stop_reason.empty()) {
        stop_code = code;
        outcome = stopped_outcome(stop_reason, stop_code);
    }
    if (outcome.ending != run::Ending::keys_ran_out) front_end.write_screen("exit " + std::to_string(code));
    if (pictures) pictures->last(machine.video());
    report_reboot(machine);
    auto report = report_outcome(options, answers, outcome, code, stop_code, true);
    if (options.list)
        std::cout << (options.json ? host::plan_json(plan, machine, &report) : host::plan_text(plan, machine));
    return report.exit_code;
}

// What stays on a DOS screen after the program ends stays on the terminal too.
void print_final_screen(const dos::Video& video) {
    auto lines = host::screen_lines(video);
    // For a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line is
    // erased; "AB   " is cut at 2. Blank rows are then dropped from the bottom only, which keeps
    // the layout above.
    for (auto& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (const auto& line : lines) std::cout << line << '\n';
}

int run_terminal(const host::HostOptions& options) {
    auto owned_machine = build_machine(options);
    dos::Machine& machine = *owned_machine;
    if (wants_banner(options)) return installer::installer_main(machine, options.dos_args, std::cout, std::cerr);
    // The installer writes its own output to the DOS screen; whatever reaches these host
    // streams while curses owns the terminal is printed afterwards.
    std::ostringstream out, err;
    int code = 0, stop_code = 0;
    run::Outcome outcome;
    std::string stop_reason;
    RunAnswers answers(options, false);
    std::unique_ptr<host::KeyRecorder> recorder;
    {
        host::TerminalFrontEnd front_end(machine);
        try {
            front_end.start();
        } catch (const host::TerminalError& error) {
            return fail(error.what(), host::exit_bad_options);
        }
        if (!options.record_keys_path.empty()) {
            recorder = std::make_unique<host::KeyRecorder>(machine, front_end);
            machine.keyboard().attach(recorder.get());
        }
        try {
            code = installer::installer_main(machine, options.dos_args, out, err, answers.get(), &outcome);
        } catch (const run::RunEnded& ended) {
            code = ended.exit_code;
            outcome = ended.outcome;
        } catch (const dos::RunStopped& stopped) {
            code = stop_code = stopped.exit_code;
        } catch (const host::TerminalClosed& closed) {
            front_end.stop();
            std::cerr << err.str();
            return fail(closed.what(), host::exit_host_failure);
        } catch (...) {
            front_end.stop();
            std::cerr << err.str();
            throw;
        }
        outcome.message = host::dos_text_to_utf8(machine.codepage(), outcome.message);  // the installer's text, once
        answers.save(machine, outcome);
        commit_media(machine, err, outcome);
        answers.unsave_if_failed(outcome);
        front_end.stop();
        stop_reason = front_end.stop_reason();
        if (stop_reason.empty()) stop_reason = host::stop_noted_late(code);
        if (recorder) machine.keyboard().attach(&front_end);
    }
    if (recorder) {
        std::ofstream keys(options.record_keys_path, std::ios::binary | std::ios::trunc);
        keys << recorder->text();
        if (!keys) std::cerr << "kaplore: --record: cannot write '" << options.record_keys_path << "'\n";
    }
    print_final_screen(machine.video());
    std::cout << out.str();
    std::cerr << err.str();
    if (!options.hint.empty()) std::cerr << "kaplore: " << options.hint << '\n';
    if (!stop_reason.empty()) {
        stop_code = code;
        outcome = stopped_outcome(stop_reason, stop_code);
    }
    report_reboot(machine);
    bool unattended = options.answers.unattended;
    return report_outcome(options, answers, outcome, code, stop_code, unattended || !stop_reason.empty()).exit_code;
}

void use_utf8_locale() {
    std::setlocale(LC_ALL, "");
    // Only the character type is switched when the user's locale is not UTF-8; the other
    // categories keep the user's settings.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

int main(int argc, char** argv) {
    use_utf8_locale();
    host::HostOptions options;
    try {
        options = host::parse_command_line(argc, argv);
    } catch (const host::OptionError& error) {
        return fail(error.what(), host::exit_bad_options);
    }
    if (options.help) {
        std::cout << host::help_text();
        return 0;
    }
    if (options.version) {
        std::cout << host::version_text();
        return 0;
    }
    // OptionError is itself a standard exception, so its handler has to come first; the other
    // order would report a bad option as an internal error.
    try {
        return options.headless ? run_headless(options) : run_terminal(options);
    } catch (const host::OptionError& error) {
        return fail(error.what(), host::exit_bad_options);
    } catch (const std::exception& error) {
        return fail(std::string("internal error: ") + error.what(), host::exit_host_failure);
    }
}
