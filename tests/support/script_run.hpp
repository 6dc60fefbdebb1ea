// A script run in-process for tests: a fresh test machine, the script written to
// C:\KAPLORE.DAT, the screen set up, the built-ins registered, and compile.
#pragma once
#include <memory>
#include <sstream>
#include <string>

#include "run/run.hpp"
#include "support/machine_fixture.hpp"
#include "vars/variable.hpp"

namespace kaplore::testing {

// A project block that satisfies its end checks (output drive C:, subdirectory \DEMO\).
extern const char* const minimal_project;

class ScriptRun {
public:
    // `keys`: the key script typed while the run waits (Esc ends an error report).
    explicit ScriptRun(const std::string& script, const std::string& keys = "ESC",
                       void (*adjust)(dos::MachineConfig&, const TempDir&) = nullptr);
    ~ScriptRun();

    // Compiles the script; returns the exit code when the run ended, -1 when compile returned.
    int compile();
    // Prepares everything and opens the script without compiling (for reader and token tests).
    int open();
    // compile after open (for tests that change the context in between).
    int compile_opened();

    // Writes another file onto C: (DOS name relative to the root, e.g. "NEXT.DAT").
    void write_file(const std::string& name, const std::string& contents) const;

    // The text of the last error report, empty if none.
    const std::string& report() const;
    vars::Variable* var(const std::string& name) const;
    std::string screen() const { return machine.screen(); }
    std::string transcript() const { return machine.screens.str(); }

    TestMachine machine;
    std::ostringstream out, err;
    std::unique_ptr<run::Run> run;
    int fd = -1;
    bool keys_ran_out = false;
};

}  // namespace kaplore::testing
