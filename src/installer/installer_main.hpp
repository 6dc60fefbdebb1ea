// The installer's entry point, called by the host front end.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace kaplore::dos { class Machine; }

namespace kaplore::run {

// The installer's main: `args` is the DOS command line, argv[0] first. Returns the exit code.
int installer_main(dos::Machine& machine, const std::vector<std::string>& args, std::ostream& out,
                   std::ostream& err);

}  // namespace kaplore::run
