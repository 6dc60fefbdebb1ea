/*
 * Runs the installer once on a machine built from an Installation and hands back the files in the
 * root of C:. The two drives are host folders emptied and refilled before each run, so runs do not
 * depend on one another. FuzzKeys is attached to the machine's keyboard for the run: it turns
 * input bytes into keys, breaks and disk changes when the installer waits, and counts polls to
 * enforce the step bound. Running out of keys, reaching the bound and the installer's own exit are
 * ordinary ends.
 */
#include "harness.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>
#include <unistd.h>

#include "dos/keyboard.hpp"
#include "dos/machine.hpp"
#include "installer/installer_main.hpp"
#include "run/run.hpp"

namespace kaplore::fuzz {

namespace fs = std::filesystem;

// The doubled backslashes are halved by C++, so the script itself contains "\\APP".
const char* const project_block =
    "@DEFINEPROJECT\n@NAME = \"Fuzz\"\n@VERSION = \"1.0\"\n@OUTDRIVE = C\n@SUBDIR = \"\\\\APP\"\n@ENDPROJECT\n";

namespace {

// The keys an input byte can stand for: the ones the installer's questions and editors use.
constexpr dos::Key keys_by_byte[] = {
    {0x0D, 0x1C}, {0x1B, 0x01}, {'Y', 0x15}, {'N', 0x31},  {'y', 0x15}, {'n', 0x31},  {0x09, 0x0F}, {0, 0x48},
    {0, 0x50},    {0, 0x4B},    {0, 0x4D},   {0, 0x47},    {0, 0x4F},   {0x08, 0x0E}, {' ', 0x39},  {'1', 0x02},
    {'2', 0x03},  {'A', 0x1E},  {'C', 0x2E}, {'\\', 0x2B}, {0, 0x3B},   {0, 0x44},    {0, 0x53},    {0, 0x52},
};
// The table has 24 keys and a byte is taken modulo 32, so remainders 24 to 31 are left for the
// actions in wait_key.
constexpr std::size_t key_count = sizeof keys_by_byte / sizeof keys_by_byte[0];

// Keys from the input; a byte beyond the table is a Ctrl-Break (odd) or a medium swap (even).
class FuzzKeys : public dos::KeySource {
public:
    FuzzKeys(dos::Machine& machine, std::string_view bytes, uint32_t bound)
        : machine_(machine), bytes_(bytes), bound_(bound) {
        // Attached here and detached in the destructor, so the machine must outlive this object;
        // run_installer declares it after the machine for that reason.
        machine_.keyboard().attach(this);
    }
    ~FuzzKeys() override { machine_.keyboard().attach(nullptr); }

    dos::Key wait_key() override {
        // Each turn uses up one byte, so the loop ends with a key or with KeysExhausted. Byte 0x22
        // is 34 % 32 = 2, a Y; 0x19 leaves 25 and is odd, a break; 0x18 leaves 24 and is even, a
        // disk change.
        while (true) {
            if (next_ >= bytes_.size()) throw dos::KeysExhausted("keys ran out");
            uint8_t b = uint8_t(bytes_[next_++]);
            if (b % 32 < key_count) return keys_by_byte[b % 32];
            if (b & 1) {
                machine_.keyboard().raise_break();
            } else if (machine_.drive_kind(0) == dos::DriveKind::floppy) {
                int media = machine_.media_count(0);
                // Goes to the next disk and wraps after the last. With a single disk this inserts
                // the same one again; with none the drive is left empty (-1).
                machine_.insert_medium(0, media > 0 ? (machine_.inserted_medium(0) + 1) % media : -1);
            }
        }
    }
    // Reports no key, so polling uses up no input, but it counts towards the bound; otherwise a
    // script that only polls could loop for ever.
    std::optional<dos::Key> poll_key() override {
        ++steps_;
        return std::nullopt;
    }
    void poll_break() override { ++steps_; }
    std::optional<int> stop_requested() override {
        // The bound itself is still allowed: with 20000, the 20001st count asks for the stop.
        if (steps_ <= bound_) return std::nullopt;
        return 126;
    }
    std::string stop_reason() const override { return "step bound"; }

private:
    dos::Machine& machine_;
    // A view of the Installation's keys, which must stay alive during the run.
    std::string_view bytes_;
    std::size_t next_ = 0;
    uint32_t bound_;
    uint32_t steps_ = 0;
};

fs::path scratch() {
    static fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kaplore-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void fresh(const fs::path& dir, const std::map<std::string, std::string>& files) {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    fs::create_directories(dir);
    for (const auto& [name, contents] : files) std::ofstream(dir / name, std::ios::binary) << contents;
}

}  // namespace

// Both parts are views into `data`, not copies, and the separator belongs to neither. Only the
// first separator splits, so callers with three fields split the rest again.
std::pair<std::string_view, std::string_view> split_at(std::string_view data, char separator) {
    auto at = data.find(separator);
    if (at == std::string_view::npos) return {data, {}};
    return {data.substr(0, at), data.substr(at + 1)};
}

std::map<std::string, std::string> run_installer(const Installation& installation) {
    fs::path a = scratch() / "a", c = scratch() / "c";
    fresh(a, installation.a_files);
    fresh(c, installation.c_files);
    dos::MachineConfig config;
    config.drives[0].kind = dos::DriveKind::floppy;
    config.drives[0].media = {a.string()};
    config.drives[0].inserted = 0;
    config.drives[2].kind = dos::DriveKind::hard;
    config.drives[2].root = c.string();
    config.program = "A:\\KAPLORE.EXE";
    // The clock and date are fixed so that the same input gives the same run and a finding can be
    // repeated.
    config.virtual_clock = true;
    config.fixed_date = dos::DosDate{1994, 6, 15, 3};
    config.fixed_time = dos::DosTime{10, 30, 0, 0};
    dos::Machine machine(config);
    FuzzKeys keys(machine, installation.keys, installation.step_bound);
    std::ostringstream out, err;
    // Only these three exceptions count as an end of the run. Any other escapes and is reported by
    // the fuzzer as a crash.
    try {
        installer::installer_main(machine, {"A:\\KAPLORE.EXE"}, out, err);
    } catch (const run::RunEnded&) {
    } catch (const dos::KeysExhausted&) {
    } catch (const dos::RunStopped&) {
    }
    std::map<std::string, std::string> result;
    for (const auto& entry : fs::directory_iterator(c)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        result[entry.path().filename().string()] = text.str();
    }
    return result;
}

}  // namespace kaplore::fuzz
