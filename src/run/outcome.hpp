// How a run ended: one of a fixed set of ways, and the text that tells it. The installer notes
// the way where it ends the run (the first ending noted holds); the host reports it once, the
// same on standard error, in the log and in JSON, and an unattended run's exit code tells it.
#pragma once
#include <string>

namespace kaplore::run {

enum class Ending {
    completed,      // the installation ran to its end (or the script ended it on purpose)
    ended_by_user,  // Esc, Ctrl-Break or Abort at a question
    error,          // an error window or fatal message, or a prompt nothing could answer
    missing_disk,   // a disk that no medium carries
    keys_ran_out,   // headless: the scripted keys ran out while the program waited
    time_limit,     // headless: --time-limit ran out
    signal,         // ended from outside by a signal
};

struct Outcome {
    Ending ending = Ending::completed;
    std::string message;  // one line; empty for a completed run
};

// The name of an ending as JSON gives it ("completed", "ended_by_user", "error", ...).
inline const char* ending_name(Ending ending) {
    switch (ending) {
    case Ending::completed: return "completed";
    case Ending::ended_by_user: return "ended_by_user";
    case Ending::error: return "error";
    case Ending::missing_disk: return "missing_disk";
    case Ending::keys_ran_out: return "keys_ran_out";
    case Ending::time_limit: return "time_limit";
    case Ending::signal: return "signal";
    }
    return "error";
}

// A text of several lines (a window's) as one line: runs of blanks and line ends become one blank.
inline std::string one_line(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (space) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

}  // namespace kaplore::run
