/*
 * Ends the run without the exit hooks; the outcome carries the text on one line.
 */
#include <ostream>

#include "run/run.hpp"

namespace kaplore::run {

void fatal_text(Run& run, const std::string& text) {
    run.err << "\n\nFATAL ERROR:" << text << "\n\n" << std::flush;
    Run::exit_now(1, Outcome{Ending::error, one_line(text)});
}

}  // namespace kaplore::run
