// RunEnded: thrown by every call that ends the run (orderly_exit, fatal reports, @EXIT, ...).
// Caught at the host entry and by tests; destructors on the way restore the screen and close
// files. It carries the DOS exit code and how the run ended.
#pragma once
#include "run/outcome.hpp"

namespace kaplore::run {

struct RunEnded {
    int exit_code;
    Outcome outcome{};
};

}  // namespace kaplore::run
