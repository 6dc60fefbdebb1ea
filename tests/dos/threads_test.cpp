// A background thread takes no signal, and its maker's mask is as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include "dos/threads.hpp"

namespace {

bool blocked_here(int sig) {
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, sig) == 1;
}

TEST(QuietThread, TakesNoStopSignalAndLeavesItsMakersMaskAlone) {
    ASSERT_FALSE(blocked_here(SIGTERM));
    bool term = false, hup = false, interrupt = false;
    kaplore::dos::quiet_thread([&] {
        term = blocked_here(SIGTERM), hup = blocked_here(SIGHUP), interrupt = blocked_here(SIGINT);
    }).join();
    EXPECT_TRUE(term && hup && interrupt);
    EXPECT_FALSE(blocked_here(SIGTERM));
}

}  // namespace
