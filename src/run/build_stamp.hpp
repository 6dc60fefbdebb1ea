#pragma once

// When and from which revision the programs were built. Defined in the one source file the
// build generates (cmake/write_build_stamp.cmake), so a new stamp recompiles nothing else.
namespace kaplore::run {

extern const char* const build_date;      // "Dec 21 2026"
extern const char* const build_time;      // "14:05:09"
extern const char* const build_revision;  // short commit hash, or "unknown"

}  // namespace kaplore::run
