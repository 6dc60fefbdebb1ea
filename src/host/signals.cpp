#include "host/signals.hpp"

#include <signal.h>

#include <csignal>
#include <cstring>
#include <ctime>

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

namespace {

// The stop signals this process notes now.
sigset_t taken_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    if (took_interrupt) sigaddset(&set, SIGINT);
    return set;
}

// Takes the held signals that wait, noting the first as note_signal would, without its
// second-signal escape: the work they waited for is done.
void note_waiting(const sigset_t& taken) {
    const timespec now{0, 0};
    for (int sig; (sig = sigtimedwait(&taken, nullptr, &now)) > 0;)
        if (!received) received = sig;
}

}  // namespace

void hold_stop_signals(const std::function<void()>& work) {
    struct Held {
        sigset_t before;
        Held() {
            sigset_t held = taken_signals();
            sigaddset(&held, SIGINT);  // the terminal's own SIGINT waits too, for its handler
            pthread_sigmask(SIG_BLOCK, &held, &before);
        }
        ~Held() {
            note_waiting(taken_signals());
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
    } held;
    work();
}

std::string stop_noted_late(int& code) {
    int sig = received;
    if (!sig) return {};
    code = exit_code_for_signal(sig);
    return "ended by " + signal_name(sig);
}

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
