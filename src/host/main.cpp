// Host entry (being completed): runs the installer on a default machine.
#include <iostream>

#include "run/run.hpp"

int main(int argc, char** argv) {
    using namespace kaplore;
    dos::MachineConfig config;
    dos::Machine machine(config);
    std::vector<std::string> args{"A:\\KAPLORE.EXE"};
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return run::installer_main(machine, args, std::cout, std::cerr);
}
