/*
 * Turns the way a run ended into a process exit code, a sentence, a log line and a JSON object.
 * The last two print the exit code stored in the RunReport, so exit_code_for must have run first.
 */
#include "host/outcome_report.hpp"

#include <nlohmann/json.hpp>

#include "host/config.hpp"

namespace kaplore::host {

namespace {

// A message is host text already (the host converts the installer's DOS text once, as the
// run ends); control bytes never reach a host stream.
std::string host_text(const std::string& text) {
    std::string out;
    // Unsigned, because as a negative char a UTF-8 byte such as 0xC3 would test below 0x20 and
    // become '?'. Newlines are replaced too, which keeps a message on one line.
    for (unsigned char c : text) out += c < 0x20 || c == 0x7F ? '?' : char(c);
    return out;
}

}  // namespace

int exit_code_for(const run::Outcome& outcome, int dos_exit_code, int stop_code, bool strict) {
    using run::Ending;
    // Decided before strict is looked at, so these endings give the same code in both modes.
    switch (outcome.ending) {
    case Ending::keys_ran_out: return exit_keys_exhausted;
    case Ending::time_limit:
    case Ending::signal: return stop_code;
    default: break;
    }
    // A missing disk with DOS exit code 1 gives 1 here, but exit_missing_disk under strict.
    if (!strict) return dos_exit_code;
    switch (outcome.ending) {
    case Ending::completed: return 0;
    case Ending::ended_by_user: return exit_ended_by_user;
    case Ending::missing_disk: return exit_missing_disk;
    default: return exit_ended_by_error;
    }
}

std::string outcome_sentence(const run::Outcome& outcome) {
    using run::Ending;
    switch (outcome.ending) {
    case Ending::completed: return "the installation completed";
    case Ending::ended_by_user:
        return "the installation was ended by the user" + (outcome.message.empty() ? "" : ": " + host_text(outcome.message));
    case Ending::keys_ran_out:
    case Ending::time_limit:
    case Ending::signal: return host_text(outcome.message);
    default: return "the installation ended: " + host_text(outcome.message);
    }
}

std::string outcome_log_line(const RunReport& report) {
    return "Result: " + outcome_sentence(report.outcome) + " (exit code " + std::to_string(report.exit_code) +
           ", DOS exit code " + std::to_string(report.dos_exit_code) + ")";
}

std::string outcome_json(const RunReport& report) {
    nlohmann::ordered_json result = {{"outcome", run::ending_name(report.outcome.ending)},
                                     {"message", host_text(report.outcome.message)},
                                     {"exit_code", report.exit_code},
                                     {"dos_exit_code", report.dos_exit_code}};
    // Indent -1 keeps the object on one line; the replace handler substitutes U+FFFD for invalid
    // UTF-8, where the default would throw.
    return result.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kaplore::host
