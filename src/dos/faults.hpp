// Fault injection: hardware trouble on demand, for the installer's tests.
//   - the next N opens on a drive find the drive not ready (the critical error, drive not ready);
//   - writes to a drive stop with a full disk once K more bytes were written (a write returns
//     fewer bytes than asked, as DOS does, and the free space reads 0);
//   - the next read of a file fails once through the critical path (read fault by default), or
//     every read does, or only a read that reaches a given offset;
//   - the process gets a SIGTERM once K more bytes were written to a drive, or two of them
//     while the drive's image is written back (one before, one after), as a stopping system
//     or an impatient user sends them.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kaplore::dos {

class Machine;
struct DriveFaults;

class Faults {
public:
    explicit Faults(Machine& machine) : machine_(machine) {}

    void drive_not_ready_on_opens(char drive, int count);
    void disk_full_after(char drive, uint64_t bytes);
    // `dos_path` is made absolute against the current drive and directory now.
    void read_fails_once(std::string_view dos_path, uint8_t critical_error = 11);
    void read_fails(std::string_view dos_path, std::optional<uint64_t> offset, bool always,
                    uint8_t critical_error = 11);
    void sigterm_after(char drive, uint64_t bytes);
    void sigterm_at_write_back(char drive, bool on = true);
    void clear();
    // What a drive's profile asks for (drive 0 = A:).
    void apply(int drive, const DriveFaults& faults);

    // Machine side.
    bool take_open_failure(int drive);  // 0 = A:
    std::optional<uint64_t> write_budget(int drive) const;
    void spend(int drive, uint64_t bytes);
    // `bytes` were written to the drive: the SIGTERM is sent once they reach sigterm_after's.
    void wrote(int drive, uint64_t bytes);
    bool take_sigterms_at_write_back(int drive);  // 0 = A:; once
    // A read of `count` bytes at `position`.
    std::optional<uint8_t> take_read_failure(const std::string& full_dos_name, uint64_t position = 0,
                                             uint64_t count = 1);
    // Some read of the file is set to fail.
    bool read_may_fail(const std::string& full_dos_name) const { return failing_reads_.count(full_dos_name) != 0; }

private:
    Machine& machine_;
    std::array<int, 26> failing_opens_{};
    std::array<std::optional<uint64_t>, 26> write_budget_{};
    std::array<std::optional<uint64_t>, 26> sigterm_after_{};
    std::array<bool, 26> sigterm_at_write_back_{};
    struct ReadFailure {
        uint8_t error;
        std::optional<uint64_t> offset;
        bool always;
    };
    std::map<std::string, ReadFailure> failing_reads_;
};

}  // namespace kaplore::dos
