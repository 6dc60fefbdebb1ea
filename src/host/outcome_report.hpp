// How the host tells the way a run ended: one sentence on standard error, the last line of
// the log, the `result` object of --json, and the process exit code. A terminal run keeps the
// installer's own exit codes; an unattended, --list or --answers run (or --strict-exit) exits
// 0 only when the installation completed, else with the code of its ending.
#pragma once
#include <string>

#include "run/outcome.hpp"

namespace kaplore::host {

// Exit codes of the endings of a strict run (the host's own 2, 124-126 and 128 + N stay).
constexpr int exit_ended_by_error = 1;
constexpr int exit_ended_by_user = 3;
constexpr int exit_missing_disk = 4;

struct RunReport {
    run::Outcome outcome;  // its message host text (UTF-8)
    int dos_exit_code = 0;  // the installer's own exit code (@RETURNVALUE)
    int exit_code = 0;      // the process exit code
};

// The process exit code of a run that ended so: `stop_code` is the front end's code for a
// signal or a time limit, `strict` says whether the run tells its ending by its exit code.
int exit_code_for(const run::Outcome& outcome, int dos_exit_code, int stop_code, bool strict);

// "the installation completed", "the installation ended: TEXT", ...
std::string outcome_sentence(const run::Outcome& outcome);
// The log's last line.
std::string outcome_log_line(const RunReport& report);
// The `result` object, as JSON text.
std::string outcome_json(const RunReport& report);

}  // namespace kaplore::host
