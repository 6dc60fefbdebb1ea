// The version kaplib reports: the project's version and the revision it was built from.
#include "commands.hpp"
#include "run/build_stamp.hpp"

#ifndef KAPLIB_VERSION
#define KAPLIB_VERSION "unknown"
#endif

namespace kaplib {

std::string version_text() {
    return std::string("kaplib ") + KAPLIB_VERSION + " (" + kaplore::run::build_revision + ")";
}

}  // namespace kaplib
