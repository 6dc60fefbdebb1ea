// The host's configuration: a machine profile (TOML) and the host command line, giving the
// MachineConfig to build the machine from and the front end's settings. Every problem is an
// OptionError with one line naming the option or profile key; nothing is touched before.
#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "dos/config.hpp"
#include "host/headless.hpp"
#include "host/options_error.hpp"
#include "host/profile.hpp"
#include "run/answers.hpp"

namespace kaplore::host {

// Exit codes of the host itself (all others are the installer's own).
constexpr int exit_bad_options = 2;       // bad option or profile, terminal unusable
constexpr int exit_host_failure = 124;    // an unexpected failure of the host during the run
constexpr int exit_keys_exhausted = 125;  // headless: the program waited for a key the script lacks
// 126 (--time-limit ran out) and 128 + N (signal N) are in host/signals.hpp.

struct HostOptions {
    dos::MachineConfig machine;
    // The DOS command line: the program's DOS path first, then the words that are not host options.
    std::vector<std::string> dos_args;
    bool headless = false;
    std::vector<HeadlessKey> keys;
    std::string screens_path;     // headless transcript; empty for none
    std::string screenshot_path;  // headless: the last screen as a PNG file; empty for none
    std::string screenshots_dir;  // headless: every screen as DIR/screen-NNN.png; empty for none
    std::string font_path;        // the console font of the pictures
    double time_limit = 0;        // headless: seconds of wall-clock time the run may take; 0 for no limit
    bool help = false;            // --help: print help_text() and do nothing else
    bool version = false;         // --version: print version_text() and do nothing else
    // Unattended runs: the answer policy's settings (--unattended, --yes, --no, --answers,
    // --auto-insert, --blank-media) and the files the run writes.
    run::Answers answers;
    bool uses_answers = false;        // any of those options: the run gets the policy
    std::string record_answers_path;  // --record-answers FILE
    std::string record_keys_path;     // --record FILE
    std::string log_path;             // --log FILE
    bool list = false;                // --list: print the plan; every drive keeps its writes in memory
    bool json = false;                // --json: the plan as JSON
    // The exit code tells how the run ended (0 only for a completed installation): --strict-exit,
    // and every unattended, --list or --answers run.
    bool strict_exit = false;
    std::string hint;  // one line for the person, told before the run (a set named as a DOS word)
    std::string write_dosbox_conf;    // --write-dosbox-conf FILE: written once the installation completes
    std::string dosbox_conf;          // --dosbox-conf FILE, the configuration that one keeps
};

// Parses the host command line (argv[0] is the host program). Throws OptionError.
HostOptions parse_command_line(int argc, const char* const* argv);
std::string help_text();
// "kaplore VERSION (REVISION)": the program, its version and the revision it was built from.
std::string version_text();

// Applies one --drive value "X=SPEC" (SPEC: DIR, image:FILE, floppy:, floppy:MEDIUM[,MEDIUM...],
// floppy-rw:MEDIUM[,...], net:DIR, none);
// relative directories against the host's current directory.
void apply_drive_option(const std::string& value, dos::MachineConfig& config);

}  // namespace kaplore::host
