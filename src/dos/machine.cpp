/*
 * Builds the machine's services from its configuration, writes the media back at the end of a run,
 * and turns drive and path outcomes into DOS answers. A path call goes through resolve to located,
 * which sends an empty drive to the critical-error path and maps plain path failures to error
 * codes. The per-drive change counts are shared state: guard_write moves one for each write it
 * lets through, note_outside_changes moves them all.
 */
#include "dos/machine.hpp"

#include <csignal>
#include <iostream>

#include "dos/drives.hpp"
#include "dos/faults.hpp"
#include "dos/files.hpp"
#include "dos/find.hpp"
#include "dos/memory.hpp"
#include "dos/programs.hpp"

namespace kaplore::dos {

namespace {

// C: to Z: are tried before A: and B:, so a floppy letter wins only when it is preferred or
// nothing else is present. With no drive at all the answer is still 2 (C:), so it does not prove
// that the drive exists.
int first_present(const Drives& drives, char preferred) {
    if (preferred >= 'A' && preferred <= 'Z' && drives.present(preferred - 'A')) return preferred - 'A';
    for (int d = 2; d < 26; ++d)
        if (drives.present(d)) return d;
    for (int d = 0; d < 2; ++d)
        if (drives.present(d)) return d;
    return 2;
}

}  // namespace

Machine::Machine(MachineConfig config)
    : config_(std::move(config)), video_(config_.video), clock_(config_.virtual_clock) {
    if (config_.fixed_date) clock_.fix_date(*config_.fixed_date);
    if (config_.fixed_time) clock_.fix_time(*config_.fixed_time);
    keyboard_.set_enhanced(config_.probes.enhanced_keyboard);
    keyboard_.set_wait_hook([this] { note_outside_changes(); });
    codepage_ = std::make_unique<Codepage>(config_.codepage);
    drives_ = std::make_unique<Drives>(config_.drives, HostNaming{codepage_.get(), config_.timestamps});
    files_ = std::make_unique<FileTable>();
    faults_ = std::make_unique<Faults>(*this);
    memory_ = std::make_unique<MemoryBudget>(config_.memory_budget);
    programs_ = std::make_unique<Programs>(config_.programs);
    searches_ = std::make_unique<Searches>();

    load_environment();
    for (int drive = 0; drive < 26; ++drive) faults_->apply(drive, config_.drives[drive].faults);

    // The start-up directory: the profile's, else the root of the program's drive.
    std::string start = !config_.cwd.empty() ? dos_upper(config_.cwd) : dos_upper(config_.program);
    // "D:\GAMES" gives D; a start without a colon in second place takes the boot drive.
    char letter = start.size() >= 2 && start[1] == ':' ? start[0] : config_.probes.boot_drive;
    drives_->current = first_present(*drives_, letter);
    if (!config_.cwd.empty()) {
        DosPath dir;
        // With a profile directory on D: but no drive D:, another drive has become current, and
        // the directory must not be applied to it.
        if (drives_->parse(start, dir) == PathStatus::ok && dir.drive == drives_->current) {
            if (!dir.name.empty()) dir.dirs.push_back(dir.name);
            drives_->at(dir.drive).cwd = dir.dirs;
        }
    }
}

Machine::~Machine() {
    for (const auto& problem : commit_media()) std::cerr << "kaplore: " << problem << '\n';
}

std::vector<std::string> Machine::commit_media() {
    // Comes before the loop, so that what closing the files changes on an image is part of what is
    // written back.
    files_->drop_all();
    std::vector<std::string> problems;
    for (int drive = 0; drive < 26; ++drive) {
        // Asked once per drive and kept, so the signal comes on both sides of the same commit; at
        // its default action, the first ends the process before this drive's changes are put in
        // place.
        bool rehearse = faults_->take_sigterms_at_write_back(drive);
        if (rehearse) std::raise(SIGTERM);
        drives_->commit(drive, problems);
        if (rehearse) std::raise(SIGTERM);
    }
    return problems;
}

MemoryBudget& Machine::memory() { return *memory_; }
Faults& Machine::faults() { return *faults_; }

int Machine::drive_index(int number) const {
    int drive = number == 0 ? drives_->current : number - 1;
    return drives_->present(drive) ? drive : -1;
}

bool Machine::drive_ready(int drive) const {
    // Only a floppy drive loses its medium while files are open; others need no look. An
    // open file reads from the host file it opened: the disk taken out is the drive's
    // state, not a look at its folder.
    if (drives_->present(drive) && drives_->at(drive).config.kind != DriveKind::floppy) return true;
    return drives_->mounted(drive) != nullptr;
}

bool Machine::medium_ready(int drive) const { return drives_->volume(drive) != nullptr; }

uint16_t Machine::resolve(std::string_view path, Located& at, bool writing, bool wildcard_final, int asked) {
    return located(drives_->locate(path, at, wildcard_final, asked), at, writing);
}

uint16_t Machine::located(PathStatus status, Located& at, bool writing) {
    switch (status) {
    case PathStatus::ok: return ok;
    case PathStatus::invalid_drive: return fail(err_path_not_found);
    case PathStatus::not_ready: return critical(uint8_t(at.dos.drive), 2, writing);
    case PathStatus::bad_path: return fail(err_path_not_found);
    case PathStatus::bad_name: return fail(err_file_not_found);
    case PathStatus::medium_error: return volume_result(at.dos.drive, at.error, writing);
    }
    return fail(err_path_not_found);
}

uint16_t Machine::guard_write(int drive) {
    // Checked before counting: a refused write leaves the count alone, while an allowed one moves
    // it even if the write fails later.
    if (drives_->write_protected(drive)) return critical(uint8_t(drive), 0, true);
    if (drive >= 0 && drive < 26) ++disk_changes_[drive];
    return ok;
}

uint32_t Machine::disk_changes(int drive) const { return drive >= 0 && drive < 26 ? disk_changes_[drive] : 0; }

void Machine::note_outside_changes() {
    for (auto& count : disk_changes_) ++count;
}

// Uses parse and volume directly instead of resolve, so a failure calls no critical-error handler
// and leaves the recorded extended error as it was.
std::optional<std::string> Machine::host_path(std::string_view dos_path) const {
    DosPath dos;
    if (drives_->parse(dos_path, dos) != PathStatus::ok) return std::nullopt;
    auto* volume = drives_->volume(dos.drive);
    if (!volume) return std::nullopt;
    return volume->host_path(dos.dirs, dos.name);
}

}  // namespace kaplore::dos
