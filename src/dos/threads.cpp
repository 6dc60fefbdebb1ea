#include "dos/threads.hpp"

#include <signal.h>

namespace kaplore::dos {

std::thread quiet_thread(std::function<void()> work) {
    // A new thread starts with its maker's mask: every signal blocked while it is made.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread thread;
    try {
        thread = std::thread(std::move(work));
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

}  // namespace kaplore::dos
