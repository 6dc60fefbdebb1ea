/*
 * Builds the simulated machine that tests run on, with a fresh host directory as its drive C: and
 * a fixed date and time so that results repeat. TestMachine creates the directory, then the
 * configuration, then the machine and the front end that types the keys.
 */
#include "support/machine_fixture.hpp"

#include <atomic>
#include <random>
#include <stdexcept>

namespace kaplore::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate =
            fs::temp_directory_path() / ("kaplore-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
        // create_directory returns false when the name is taken, which leads to another attempt;
        // other failures throw.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path TempDir::subdir(const std::string& name) const {
    fs::path dir = path_ / name;
    fs::create_directories(dir);
    return dir;
}

dos::MachineConfig test_config(const fs::path& c_root) {
    dos::MachineConfig config;
    // Drives are indexed from A: at 0, so 2 is C:.
    config.drives[2].kind = dos::DriveKind::hard;
    config.drives[2].root = c_root.string();
    config.program = "C:\\KAPLORE.EXE";
    config.virtual_clock = true;
    config.fixed_date = dos::DosDate{1994, 6, 15, 3};
    config.fixed_time = dos::DosTime{10, 30, 0, 0};
    return config;
}

TestMachine::TestMachine(const std::string& keys, void (*adjust)(dos::MachineConfig&, const TempDir&)) {
    dos::MachineConfig config = test_config(dir.subdir("c"));
    // Changes must be made here, before the machine is built from the configuration.
    if (adjust) adjust(config, dir);
    machine = std::make_unique<dos::Machine>(config);
    front_end = std::make_unique<host::HeadlessFrontEnd>(*machine, host::parse_keys(keys), &screens);
}

std::string TestMachine::screen() const { return host::screen_text(machine->video()); }

std::string TestMachine::row(int number) const {
    std::string line = host::screen_lines(machine->video()).at(number);
    // On a blank row find_last_not_of gives npos, and adding 1 wraps to 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

}  // namespace kaplore::testing
