// RunEnded: thrown by every call that ends the run (orderly_exit, fatal reports, @EXIT, ...).
// Caught at the host entry and by tests; destructors on the way restore the screen and close
// files.
#pragma once

namespace kaplore::run {

struct RunEnded {
    int exit_code;
};

}  // namespace kaplore::run
