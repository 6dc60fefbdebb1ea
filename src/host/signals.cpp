#include "host/signals.hpp"

#include <csignal>
#include <cstring>

namespace kaplore::host {

namespace {

volatile std::sig_atomic_t received = 0;
struct sigaction saved_term, saved_hup, saved_int;
bool took_interrupt = false;

// Only notes the signal: everything else happens at the next DOS call of the program. A run
// that makes none is ended by the second signal as if no handler were there.
void note_signal(int sig) {
    if (received) {
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    received = sig;
}

void take(int sig, struct sigaction& saved) {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, &saved);
}

}  // namespace

void take_stop_signals(bool with_interrupt) {
    received = 0;
    take(SIGTERM, saved_term);
    take(SIGHUP, saved_hup);
    took_interrupt = with_interrupt;
    if (with_interrupt) take(SIGINT, saved_int);
}

void release_stop_signals() {
    sigaction(SIGTERM, &saved_term, nullptr);
    sigaction(SIGHUP, &saved_hup, nullptr);
    if (took_interrupt) sigaction(SIGINT, &saved_int, nullptr);
    took_interrupt = false;
}

int stop_signal_received() { return received; }

int exit_code_for_signal(int sig) { return 128 + sig; }

std::string signal_name(int sig) {
    switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    default: return "signal " + std::to_string(sig);
    }
}

}  // namespace kaplore::host
