// The version kaplib reports: the project's version and the revision it was built from.
#include "commands.hpp"

#ifndef KAPLIB_VERSION
#define KAPLIB_VERSION "unknown"
#endif
#ifndef KAPLIB_REVISION
#define KAPLIB_REVISION "unknown"
#endif

namespace kaplib {

namespace {

// The revision of the sources, as the build found it (a git description when there is one).
std::string build_revision() { return KAPLIB_REVISION; }

}  // namespace

std::string version_text() { return std::string("kaplib ") + KAPLIB_VERSION + " (" + build_revision() + ")"; }

}  // namespace kaplib
