// Running programs for DOS exec. Under the refuse policy no program exists; under the host
// policy the command runs on the host, in the host directory of the DOS current directory,
// with the DOS environment (and the host's PATH, so host commands are found). The dosbox
// policy runs the DOS program in an emulator (dos/emulator.hpp, emulator_run.cpp).
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dos/config.hpp"

namespace kaplore::dos {

// Splits a command line at white space into program and arguments.
std::vector<std::string> split_command(std::string_view command);

class Programs {
public:
    explicit Programs(ProgramPolicy policy) : policy_(policy) {}

    ProgramPolicy policy() const { return policy_; }
    void set_hooks(std::function<void()> before, std::function<void()> after) {
        before_ = std::move(before);
        after_ = std::move(after);
    }
    // `shell`: through /bin/sh -c; else the first word is the program (searched along the host
    // PATH) and the words are its arguments. Returns a DOS error code; exit_code on success.
    uint16_t run(std::string_view command, bool shell, const std::filesystem::path& cwd,
                 const std::map<std::string, std::string>& environment, int& exit_code);

    uint16_t run_argv(std::vector<std::string> args, bool shell, const std::filesystem::path& cwd,
                      const std::map<std::string, std::string>& environment, int& exit_code);

private:
    ProgramPolicy policy_;
    std::function<void()> before_, after_;
};

}  // namespace kaplore::dos
