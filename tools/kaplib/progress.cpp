/*
 * Draws a counter and a name over one line of standard error, under a mutex; clear() wipes the
 * line so other output can be printed, and the next call redraws it with the count carried on.
 */
#include "progress.hpp"

#include <unistd.h>

#include <cstdio>

#include "printable.hpp"

namespace kaplib {

Progress::Progress(bool wanted, std::size_t total) : shown_(wanted && ::isatty(2)), total_(total) {}

void Progress::file(const std::string& shown) {
    if (!shown_) return;
    std::lock_guard lock(mutex_);
    ++count_;
    if (total_ > 0)
        std::fprintf(stderr, "\r\033[K%zu/%zu: %s", count_, total_, shown.c_str());
    else
        std::fprintf(stderr, "\r\033[K%zu: %s", count_, shown.c_str());
    std::fflush(stderr);
    on_screen_ = true;
}

void Progress::item(const std::string& shown) {
    if (!shown_) return;
    std::lock_guard lock(mutex_);
    ++count_;
    // Unlike file(), which prints its text as given, this passes it through printable().
    std::fprintf(stderr, "\r\033[K%zu: %s", count_, printable(shown).c_str());
    std::fflush(stderr);
    on_screen_ = true;
}

void Progress::clear() {
    std::lock_guard lock(mutex_);
    if (!on_screen_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    on_screen_ = false;
}

}  // namespace kaplib
