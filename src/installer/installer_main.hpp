// The installer's entry point, called by the host front end.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace kaplore::dos {
class Machine;
}

namespace kaplore::run {

class Answers;

// The installer's main: `args` is the DOS command line, argv[0] first. Returns the exit code.
// `out` and `err` are the host's streams and take only the build banner (-v); everything the
// program writes to its standard output and error goes to the machine's console. `answers`,
// when given, answers questions and changes media without the keyboard (and logs the run).
int installer_main(dos::Machine& machine, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   Answers* answers = nullptr);

}  // namespace kaplore::run
