// The build banner of "-v" and the product title page shown at start-up.
#pragma once
#include <iosfwd>

namespace kaplore::run {
class Run;
}

namespace kaplore::installer {

// Writes the build banner to `out` (the caller ends the run with code 0).
void write_build_banner(std::ostream& out);
// Draws the title page into video memory and waits about five seconds or for a key.
void title_hook(run::Run& run);

}  // namespace kaplore::installer
