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
struct Outcome;
}  // namespace kaplore::run

namespace kaplore::installer {

// The installer's main: `args` is the DOS command line, argv[0] first. Returns the exit code.
// `out` and `err` are the host's streams and take only the build banner (-v); everything the
// program writes to its standard output and error goes to the machine's console. `answers`,
// when given, answers questions and changes media without the keyboard (and logs the run).
// `outcome`, when given, gets how the run ended (whatever the exit code says).
int installer_main(dos::Machine& machine, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   run::Answers* answers = nullptr, run::Outcome* outcome = nullptr);

}  // namespace kaplore::installer
