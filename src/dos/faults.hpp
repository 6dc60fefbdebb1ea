// Fault injection: hardware trouble on demand, for the installer's tests.
//   - the next N opens on a drive find the drive not ready (the critical error, drive not ready);
//   - writes to a drive stop with a full disk once K more bytes were written (a write returns
//     fewer bytes than asked, as DOS does, and the free space reads 0);
//   - the next read of a file fails once through the critical path (read fault by default).
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kaplore::dos {

class Machine;

class Faults {
public:
    explicit Faults(Machine& machine) : machine_(machine) {}

    void drive_not_ready_on_opens(char drive, int count);
    void disk_full_after(char drive, uint64_t bytes);
    // `dos_path` is made absolute against the current drive and directory now.
    void read_fails_once(std::string_view dos_path, uint8_t critical_error = 11);
    void clear();

    // Machine side.
    bool take_open_failure(int drive);                    // 0 = A:
    std::optional<uint64_t> write_budget(int drive) const;
    void spend(int drive, uint64_t bytes);
    std::optional<uint8_t> take_read_failure(const std::string& full_dos_name);

private:
    Machine& machine_;
    std::array<int, 26> failing_opens_{};
    std::array<std::optional<uint64_t>, 26> write_budget_{};
    std::map<std::string, uint8_t> failing_reads_;
};

}  // namespace kaplore::dos
