// The installer's entry: the command line, the script path and the fixed order of the phases.
#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "run/banner.hpp"
#include "run/run.hpp"

namespace kaplore::run {

namespace {

// Works on upper-case copies. The lambdas take unsigned char because toupper is undefined for
// negative char values.
bool equals_ignoring_case(const std::string& a, const char* b) {
    std::string upper = a;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    std::string other = b;
    std::transform(other.begin(), other.end(), other.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper == other;
}

// argv[0] cut just after its last backslash ("A:\" for A:\KAPLORE.EXE).
std::string directory_of_program(const std::string& argv0) {
    // A name without a backslash gives an empty directory.
    auto cut = argv0.find_last_of('\\');
    return cut == std::string::npos ? std::string() : argv0.substr(0, cut + 1);
}

// "%s:%s\KAPLORE.DAT" from the drive letter and directory of argv[0].
std::string default_script_path(const std::string& argv0) {
    // Without a drive letter in argv[0], drive A is assumed.
    char drive = argv0.size() >= 2 && argv0[1] == ':' ? char(std::toupper((unsigned char)argv0[0])) : 'A';
    std::string dir = argv0.size() >= 2 && argv0[1] == ':' ? argv0.substr(2) : argv0;
    auto cut = dir.find_last_of('\\');
    dir = cut == std::string::npos ? std::string("\\") : dir.substr(0, cut + 1);
    // A drive-relative path such as "C:INST\KAPLORE.EXE" is treated as starting at the root,
    // giving "\INST\".
    if (dir.front() != '\\') dir.insert(dir.begin(), '\\');
    // dir ends in a backslash here, and the return line adds its own. "\INST\" becomes "\INST" and
    // yields "C:\INST\KAPLORE.DAT"; the root becomes empty and yields "A:\KAPLORE.DAT".
    if (!dir.empty()) dir.pop_back();  // the trailing backslash
    return std::string(1, drive) + ":" + dir + "\\KAPLORE.DAT";
}

// Needs at least one argument, which installer_main ensures. It does not return normally:
// orderly_exit ends it by throwing RunEnded.
void run_phases(Run& run, const std::vector<std::string>& args) {
    run.program_dir = directory_of_program(args[0]);
    run.script_path = default_script_path(args[0]);

    title_hook(run);

    run.err << "KAPLORE: this build stops after the title page; the installer's later phases "
               "are not part of it yet.\n";
    run.orderly_exit();
}

}  // namespace

int installer_main(dos::Machine& machine, const std::vector<std::string>& args, std::ostream& out,
                   std::ostream& err) {
    std::vector<std::string> argv = args.empty() ? std::vector<std::string>{"KAPLORE.EXE"} : args;
    // Answered before a Run exists, so asking for the version sets up no subsystem and leaves the
    // machine alone.
    if (argv.size() >= 2 && equals_ignoring_case(argv[1], "-v")) {
        write_build_banner(out);
        return 0;
    }
    Run run(machine, out, err);
    try {
        run_phases(run, argv);
    } catch (const RunEnded& end) {
        // Both orderly and fatal exits arrive here as exceptions, so the Run is destroyed normally
        // before the code reaches the host.
        return end.exit_code;
    }
    return run.exit_code;
}

}  // namespace kaplore::run
