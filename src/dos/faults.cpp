/*
 * Keeps planned failures by drive and by file and hands them out as file operations ask for them.
 * The setters and apply fill the tables by drive letter or path; the take, spend and wrote calls
 * use them up by drive number, 0 for A:. Setting a drive outside A to Z does nothing, and asking
 * about one reports no failure. Taking a one-time failure also removes it, so a caller asks only
 * when it is about to act on the answer.
 */
#include "dos/faults.hpp"

#include "dos/config.hpp"
#include "dos/drives.hpp"
#include "dos/machine.hpp"

#include <algorithm>
#include <csignal>

namespace kaplore::dos {

namespace {
int index_of(char drive) {
    int i = (drive >= 'a' ? drive - 'a' : drive - 'A');
    return i >= 0 && i < 26 ? i : -1;
}
}  // namespace

void Faults::drive_not_ready_on_opens(char drive, int count) {
    if (int i = index_of(drive); i >= 0) failing_opens_[i] = count;
}

void Faults::disk_full_after(char drive, uint64_t bytes) {
    if (int i = index_of(drive); i >= 0) write_budget_[i] = bytes;
}

void Faults::sigterm_after(char drive, uint64_t bytes) {
    if (int i = index_of(drive); i >= 0) sigterm_after_[i] = bytes;
}

void Faults::sigterm_at_write_back(char drive, bool on) {
    if (int i = index_of(drive); i >= 0) sigterm_at_write_back_[i] = on;
}

void Faults::read_fails_once(std::string_view dos_path, uint8_t critical_error) {
    read_fails(dos_path, std::nullopt, false, critical_error);
}

void Faults::read_fails(std::string_view dos_path, std::optional<uint64_t> offset, bool always,
                        uint8_t critical_error) {
    std::string full;
    // The key must equal the full name that reads look up later; a path truename refuses is kept
    // in upper case instead. Planning a second failure for the same file replaces the first.
    if (machine_.truename(dos_path, full) != ok) full = dos_upper(dos_path);
    failing_reads_[full] = {critical_error, offset, always};
}

void Faults::apply(int drive, const DriveFaults& faults) {
    if (drive < 0 || drive >= 26) return;
    char letter = char('A' + drive);
    if (faults.disk_full_after) disk_full_after(letter, *faults.disk_full_after);
    if (faults.not_ready_opens) drive_not_ready_on_opens(letter, faults.not_ready_opens);
    if (faults.sigterm_after) sigterm_after(letter, *faults.sigterm_after);
    if (faults.sigterm_at_write_back) sigterm_at_write_back(letter);
    for (const auto& read : faults.reads) {
        bool rooted = !read.file.empty() && (read.file[0] == '\\' || read.file[0] == '/');
        std::string prefix = std::string(1, letter) + (rooted ? ":" : ":\\");
        read_fails(prefix + read.file, read.offset, read.always);
    }
}

void Faults::clear() {
    failing_opens_ = {};
    write_budget_ = {};
    sigterm_after_ = {};
    sigterm_at_write_back_ = {};
    failing_reads_.clear();
}

bool Faults::take_open_failure(int drive) {
    if (drive < 0 || drive >= 26 || failing_opens_[drive] <= 0) return false;
    --failing_opens_[drive];
    return true;
}

std::optional<uint64_t> Faults::write_budget(int drive) const {
    if (drive < 0 || drive >= 26) return std::nullopt;
    return write_budget_[drive];
}

void Faults::spend(int drive, uint64_t bytes) {
    if (drive < 0 || drive >= 26 || !write_budget_[drive]) return;
    auto& left = *write_budget_[drive];
    // Stops at 0 rather than wrapping, and the budget stays set, so the disk remains full until
    // clear or a new budget.
    left = bytes > left ? 0 : left - bytes;
}

void Faults::wrote(int drive, uint64_t bytes) {
    if (drive < 0 || drive >= 26 || !sigterm_after_[drive]) return;
    auto& left = *sigterm_after_[drive];
    if (bytes < left) {
        left -= bytes;
        return;
    }
    // Disarmed before the signal, so it is sent once. With 100 left, a write of 60 leaves 40 and
    // the next one of 40 fires.
    sigterm_after_[drive].reset();
    std::raise(SIGTERM);
}

bool Faults::take_sigterms_at_write_back(int drive) {
    if (drive < 0 || drive >= 26 || !sigterm_at_write_back_[drive]) return false;
    sigterm_at_write_back_[drive] = false;
    return true;
}

std::optional<uint8_t> Faults::take_read_failure(const std::string& full_dos_name, uint64_t position, uint64_t count) {
    auto it = failing_reads_.find(full_dos_name);
    if (it == failing_reads_.end()) return std::nullopt;
    const auto& failure = it->second;
    // Hits only when the offset lies in the range read: offset 512 is missed by 512 bytes read at
    // 0 and hit by a read at 512. A zero count is treated as one byte.
    if (failure.offset && (*failure.offset < position || *failure.offset >= position + std::max<uint64_t>(count, 1)))
        return std::nullopt;
    auto error = failure.error;
    if (!failure.always) failing_reads_.erase(it);
    return error;
}

}  // namespace kaplore::dos
