// The signals that end a run from outside (SIGTERM, SIGHUP and, headless, SIGINT). The handler
// only notes the signal; the machine's DOS calls see it (dos::KeySource::stop_requested) and
// end the run as a fatal error does: output cut short removed, system files given back, the
// terminal restored, exit code 128 + the signal's number.
#pragma once
#include <functional>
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
// Runs `work` (the images written back) with the stop signals held: one that arrives
// meanwhile is noted once `work` is done, and neither it nor a second one ends the process
// halfway. A signal this process does not take waits for its own handler.
void hold_stop_signals(const std::function<void()>& work);
// After the run's last DOS call: a stop signal noted since (the run made no call to see it)
// becomes the run's outcome. `code` becomes its exit code; the line that names it, else empty.
std::string stop_noted_late(int& code);

int exit_code_for_signal(int sig);
std::string signal_name(int sig);  // "SIGTERM"

}  // namespace kaplore::host
