// Directories: make, remove, change; the current drive and each drive's current directory.
#include "dos/drives.hpp"
#include "dos/machine.hpp"

namespace kaplore::dos {

namespace {

// True when `dir` is a prefix of `cwd`: with cwd A\B, both A and A\B match, but A\B\C does not.
// The size test must come first, since std::equal reads as many elements of cwd as target has.
bool same_or_below(const std::vector<std::string>& cwd, const DosPath& dir) {
    std::vector<std::string> target = dir.dirs;
    if (!dir.name.empty()) target.push_back(dir.name);
    return cwd.size() >= target.size() && std::equal(target.begin(), target.end(), cwd.begin());
}

}  // namespace

uint16_t Machine::mkdir(std::string_view path) {
    Located at;
    if (auto e = resolve(path, at, true)) return e;
    if (!at.parent_found) return fail(err_path_not_found);
    if (at.exists || at.dos.name.empty() || !dos_device(at.dos.name).empty()) return fail(err_access_denied);
    // Asked only after the path checks, so a bad path is reported before any trouble with writing.
    if (auto e = guard_write(at.dos.drive)) return e;
    return volume_result(at.dos.drive, at.volume->mkdir(at.dos.dirs, at.dos.name), true);
}

uint16_t Machine::rmdir(std::string_view path) {
    Located at;
    if (auto e = resolve(path, at, true)) return e;
    if (!at.parent_found || !at.exists || !at.is_dir) return fail(err_path_not_found);
    if (at.dos.name.empty()) return fail(err_access_denied);  // the root
    if (same_or_below(drives_->at(at.dos.drive).cwd, at.dos)) return fail(err_remove_current_dir);
    auto inner = at.dos.dirs;
    inner.push_back(at.dos.name);
    std::vector<VolumeEntry> inside;
    // Two entries still count as empty, leaving room for "." and "..". A failed listing does not
    // stop here; the volume's own rmdir then decides.
    if (at.volume->list(inner, inside) == ok && inside.size() > 2) return fail(err_access_denied);
    if (auto e = guard_write(at.dos.drive)) return e;
    return volume_result(at.dos.drive, at.volume->rmdir(at.dos.dirs, at.dos.name), true);
}

uint16_t Machine::chdir(std::string_view path) {
    Located at;
    if (auto e = resolve(path, at, false)) return e;
    if (!at.parent_found || !at.exists || !at.is_dir) return fail(err_path_not_found);
    auto dirs = at.dos.dirs;
    if (!at.dos.name.empty()) dirs.push_back(at.dos.name);
    // Only the named drive's directory changes, not the current drive. The root is stored as an
    // empty list.
    drives_->at(at.dos.drive).cwd = std::move(dirs);
    return ok;
}

// The result has no drive letter or leading backslash: A then B gives A\B, and the root gives an
// empty string.
uint16_t Machine::get_cwd(int drive, std::string& dir) {
    dir.clear();
    int index = drive_index(drive);
    if (index < 0) return fail(err_invalid_drive);
    for (auto& part : drives_->at(index).cwd) {
        if (!dir.empty()) dir += '\\';
        dir += part;
    }
    return ok;
}

int Machine::current_drive() const { return drives_->current; }

// Returns 26, the size of the drive table, even when the drive is absent and the current one
// stays; current_drive() tells whether the change took place.
int Machine::set_current_drive(int drive) {
    if (drives_->present(drive)) drives_->current = drive;
    return 26;
}

// Works from parse alone, without the resolve step that mkdir and chdir use. `full` stays empty on
// failure.
uint16_t Machine::truename(std::string_view path, std::string& full) {
    full.clear();
    DosPath dos;
    switch (drives_->parse(path, dos, true)) {
    case PathStatus::ok: break;
    case PathStatus::invalid_drive: return fail(err_invalid_drive);
    default: return fail(err_path_not_found);
    }
    full = dos.full();
    return ok;
}

}  // namespace kaplore::dos
