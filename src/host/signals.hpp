// The signals that end a run from outside (SIGTERM, SIGHUP and, headless, SIGINT). The handler
// only notes the signal; the machine's DOS calls see it (dos::KeySource::stop_requested) and
// end the run as a fatal error does: output cut short removed, system files given back, the
// terminal restored, exit code 128 + the signal's number.
#pragma once
#include <string>

namespace kaplore::host {

// Exit code of a headless run that did not finish within --time-limit.
constexpr int exit_time_limit = 126;

// Installs the noting handler for SIGTERM and SIGHUP, and for SIGINT when `with_interrupt`.
void take_stop_signals(bool with_interrupt);
// Puts back what was there before.
void release_stop_signals();
// The signal noted since take_stop_signals, 0 for none.
int stop_signal_received();

int exit_code_for_signal(int sig);
std::string signal_name(int sig);  // "SIGTERM"

}  // namespace kaplore::host
