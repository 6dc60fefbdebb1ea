// A whole installer run over a script whose only work is the system file blocks, on a fresh
// test machine whose C: holds COMMAND.COM (so the boot drive's files are reachable).
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dos/keyboard.hpp"
#include "installer/installer_main.hpp"
#include "run/run.hpp"
#include "support/machine_fixture.hpp"
#include "support/script_run.hpp"
#include "support/text.hpp"

namespace kaplore::testing {

class SysfilesRun {
public:
    explicit SysfilesRun(const std::string& keys = "ENTER ENTER ENTER ENTER ENTER ENTER",
                         void (*adjust)(dos::MachineConfig&, const TempDir&) = nullptr)
        : tm(keys, adjust) {
        put("COMMAND.COM", "shell");
    }

    std::filesystem::path c() const { return tm.dir.path() / "c"; }

    void put(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories((c() / name).parent_path());
        std::ofstream(c() / name, std::ios::binary) << text;
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(c() / name); }
    std::string get(const std::string& name) const { return testing::read_host(c() / name); }

    // Runs the installer over the minimal project followed by `body`. The exit code, or -3
    // when the keys ran out while the run waited.
    int run(const std::string& body) {
        put("KAPLORE.DAT", std::string(minimal_project) + body + "\n");
        std::ostringstream out, err;
        try {
            return installer::installer_main(*tm.machine, {"C:\\KAPLORE.EXE"}, out, err);
        } catch (const dos::KeysExhausted&) {
            return -3;
        }
    }

    std::string transcript() const { return tm.screens.str(); }
    bool shown(const std::string& text) const { return transcript().find(text) != std::string::npos; }

    TestMachine tm;
};

}  // namespace kaplore::testing
