// A machine for tests: C: a hard disk in a fresh temporary directory (removed afterwards),
// the virtual clock, a fixed date and time, and a headless front end typing a key script
// and writing every screen it waits on to `screens`.
#pragma once
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "dos/machine.hpp"
#include "host/headless.hpp"

namespace kaplore::testing {

// A fresh temporary directory, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // Creates (if needed) and returns a subdirectory.
    std::filesystem::path subdir(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// The configuration a test machine starts from: C: = `c_root`, program C:\KAPLORE.EXE,
// virtual clock, date 1994-06-15 (a Wednesday), time 10:30:00.
dos::MachineConfig test_config(const std::filesystem::path& c_root);

struct TestMachine {
    // `keys` is a key script (host::parse_keys); `adjust` may change the config first.
    explicit TestMachine(const std::string& keys = "", void (*adjust)(dos::MachineConfig&, const TempDir&) = nullptr);

    TempDir dir;                 // C: is dir.path() / "c"
    std::ostringstream screens;  // the headless transcript
    std::unique_ptr<dos::Machine> machine;
    std::unique_ptr<host::HeadlessFrontEnd> front_end;

    // The screen now, 25 lines of 80 UTF-8 characters.
    std::string screen() const;
    // One row of the screen with trailing blanks removed.
    std::string row(int number) const;
};

}  // namespace kaplore::testing
