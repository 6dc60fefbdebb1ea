// Distributions made at test time and an installer run on them: A: a floppy drive whose media
// are the distribution disks (DISK1 first), C: a fresh hard disk, the program A:\KAPLORE.EXE.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos/config.hpp"
#include "run/answers.hpp"
#include "support/machine_fixture.hpp"

namespace kaplore::engine_test {

namespace fs = std::filesystem;

// DOS stamp of every member the tests pack: 4 May 1993, 12:34:56.
constexpr uint16_t member_date = (13 << 9) | (5 << 5) | 4;
constexpr uint16_t member_time = (12 << 11) | (34 << 5) | (56 / 2);

struct Member {
    std::string name;
    std::string data;
    bool compressed = true;
};

// Deterministic text of `size` bytes that compresses well; `seed` varies it.
std::string sample_text(std::size_t size, int seed = 0);
// Library bytes: every member with its 41-byte header.
std::string library_bytes(const std::vector<Member>& members);
// A split file's fragments: `pieces` compressed fragments of one stream, each a sub-file.
std::vector<std::string> split_fragments(const std::string& name, const std::string& data, int pieces);

struct Outcome {
    int code = 0;            // exit code; -2 when the scripted keys ran out
    std::string transcript;  // every screen waited on
    std::string out, err;    // what reached the host's streams (the run's own output goes to the screen)
    std::string rows;        // every distinct screen row seen while the run polled or waited
};

class Distribution {
public:
    explicit Distribution(std::string product = "Test Product", std::string version = "1.0");

    // The host directory of disk `n` (1-based); the disk gets its DISK.ID with label "Disk n".
    fs::path disk(int n);
    void write(const fs::path& path, const std::string& bytes) const;
    // Writes DISK.ID into `dir`.
    void disk_id(const fs::path& dir, const std::string& product, const std::string& version,
                 const std::string& label) const;
    fs::path c() const { return dir.path() / "c"; }
    std::string read_c(const std::string& relative) const;

    // Runs the installer with `script` as DISK1\KAPLORE.DAT. `adjust` may change the machine.
    Outcome run(const std::string& script, const std::string& keys,
                const std::function<void(dos::MachineConfig&)>& adjust = {});
    // The DOS date and time of a file on C: after the run, as (date << 16 | time); 0 if missing.
    uint32_t stamp(const std::string& dos_path) const;

    testing::TempDir dir;
    std::string product, version;
    // When a screen row first shows this text, the next keyboard poll finds Esc typed.
    std::string key_when;
    // From when a screen row first shows this text, the front end asks the run to stop as a
    // SIGTERM does (exit code 143).
    std::string stop_when;
    // Called on the fresh machine before the installer starts (fault injection).
    std::function<void(dos::Machine&)> prepare;
    // When a screen row first shows `act_when`, `act` runs before the next key is read (the
    // user doing something outside the installer, such as clearing a file's attribute).
    std::string act_when;
    std::function<void(dos::Machine&)> act;
    int disks = 0;
    // The answer policy the run gets (unattended runs, plan listings); none by default.
    run::Answers* answers = nullptr;
    std::unique_ptr<dos::Machine> machine;
};

// The project block of the tests: output C:\APP\, this product and version, and `extra` lines.
std::string project(const std::string& extra = "");
// A disk block labelled "Disk n" around `body` (its statements, one per line).
std::string disk_block(int n, const std::string& body);

}  // namespace kaplore::engine_test
