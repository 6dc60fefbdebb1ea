// File handles: open, create, read, write, seek, close, date and time, delete, rename,
// attributes. DOS rules are checked here; the drive's volume does the rest.
#include <algorithm>
#include <ctime>

#include "dos/dostime.hpp"
#include "dos/drives.hpp"
#include "dos/faults.hpp"
#include "dos/files.hpp"
#include "dos/machine.hpp"

namespace kaplore::dos {

// Null for the standard handles too, so callers deal with 0 to 4 first. The pointer refers into
// the slot itself and is dead once that handle is dropped.
OpenFile* FileTable::get(int handle) {
    if (handle < first_handle || handle >= handle_limit || !slots_[handle]) return nullptr;
    return &*slots_[handle];
}

int FileTable::add(OpenFile file) {
    // The lowest free handle is given out first, so a dropped number is soon used again.
    for (int h = first_handle; h < handle_limit; ++h) {
        if (!slots_[h]) {
            slots_[h] = std::move(file);
            return h;
        }
    }
    return -1;
}

void FileTable::drop(int handle) {
    if (handle >= first_handle && handle < handle_limit) slots_[handle].reset();
}

void FileTable::drop_all() {
    // Only destroys the entries: unlike Machine::close, no VolumeFile::close is called here and no
    // error can be reported.
    for (auto& slot : slots_) slot.reset();
}

int FileTable::open_count() const {
    // The slots below first_handle are never filled, so callers compare this count with
    // handle_limit - first_handle, which is 15.
    return int(std::count_if(slots_.begin(), slots_.end(), [](auto& s) { return s.has_value(); }));
}

uint16_t Machine::volume_result(int drive, uint16_t code, bool writing) {
    if (code == ok) return ok;
    // Trouble with the medium goes through the critical error path, whose numbers count from
    // err_write_protect: that code itself becomes 0. Other codes are plain DOS failures.
    if (medium_error(code)) return critical(uint8_t(drive), uint8_t(code - err_write_protect), writing);
    return fail(code);
}

uint16_t Machine::open_device(const Located& at, uint8_t access, int& handle) {
    // Even a device name needs an existing directory in front of it. The entry made below has no
    // VolumeFile, so every user of a handle must test `device` before touching `file`.
    if (!at.parent_found) return fail(err_path_not_found);
    if (files_->open_count() >= FileTable::handle_limit - FileTable::first_handle) return fail(err_too_many_open_files);
    OpenFile file;
    file.drive = at.dos.drive;
    file.access = access;
    file.device = dos_device(at.dos.name);
    file.dos_name = file.device;
    handle = files_->add(std::move(file));
    return ok;
}

uint16_t Machine::open(std::string_view path, uint8_t mode, int& handle) {
    handle = -1;
    // Only the low three bits choose the access; the rest of the mode is ignored, so 0x42 counts
    // as 2.
    uint8_t access = mode & 0x07;
    if (access > open_mode::read_write) return fail(err_invalid_access);
    Located at;
    if (auto e = resolve(path, at, false)) return e;
    if (!dos_device(at.dos.name).empty()) return open_device(at, access, handle);
    // Asked after the device check, so opening a device uses up no planned failure, but before the
    // path checks, so an open of a missing file does.
    if (faults_->take_open_failure(at.dos.drive)) return critical(uint8_t(at.dos.drive), 2, false);
    if (!at.parent_found) return fail(err_path_not_found);
    if (!at.exists) return fail(err_file_not_found);
    if (at.is_dir) return fail(err_access_denied);
    if (access != open_mode::read && (at.entry.attributes & attr::read_only)) return fail(err_access_denied);
    // Checked before the volume opens anything, which leaves add below a free slot to find.
    if (files_->open_count() >= FileTable::handle_limit - FileTable::first_handle) return fail(err_too_many_open_files);
    OpenFile file;
    if (auto e = at.volume->open(at.dos.dirs, at.dos.name, access, file.file))
        return volume_result(at.dos.drive, e, false);
    file.drive = at.dos.drive;
    file.access = access;
    file.dos_name = at.dos.full();
    handle = files_->add(std::move(file));
    return ok;
}

uint16_t Machine::create(std::string_view path, uint8_t attributes, int& handle) {
    return create_file(path, attributes, handle, false);
}

uint16_t Machine::create_new(std::string_view path, uint8_t attributes, int& handle) {
    return create_file(path, attributes, handle, true);
}

uint16_t Machine::create_file(std::string_view path, uint8_t attributes, int& handle, bool must_be_new) {
    handle = -1;
    Located at;
    if (auto e = resolve(path, at, true)) return e;
    if (!dos_device(at.dos.name).empty()) return open_device(at, open_mode::read_write, handle);
    int drive = at.dos.drive;
    if (faults_->take_open_failure(drive)) return critical(uint8_t(drive), 2, true);
    if (!at.parent_found) return fail(err_path_not_found);
    // Comes before the directory and read-only checks, so create_new answers "file exists"
    // whatever kind of entry holds the name.
    if (at.exists && must_be_new) return fail(err_file_exists);
    if (at.is_dir || (attributes & (attr::volume | attr::directory))) return fail(err_access_denied);
    if (at.exists && (at.entry.attributes & attr::read_only)) return fail(err_access_denied);
    if (files_->open_count() >= FileTable::handle_limit - FileTable::first_handle) return fail(err_too_many_open_files);
    if (auto e = guard_write(drive)) return e;
    // The old size is taken from the entry looked up before the create, since the old contents go
    // with it. Replacing a file of 3000 bytes is then noted as a growth of -3000.
    int64_t old_size = at.exists ? at.entry.size : 0;
    OpenFile file;
    if (auto e = at.volume->create(at.dos.dirs, at.dos.name, attributes, must_be_new, file.file))
        return volume_result(drive, e, true);
    note_growth(drive, -old_size);
    file.drive = drive;
    file.access = open_mode::read_write;
    file.dos_name = at.dos.full();
    handle = files_->add(std::move(file));
    return ok;
}

uint16_t Machine::create_unnamed(std::string_view path, int& handle) {
    handle = -1;
    Located at;
    // The name is looked up when the file takes it; here only its directory.
    if (auto e = located(drives_->locate_drive(path, at), at, true)) return e;
    int drive = at.dos.drive;
    bool plain_name = !at.dos.name.empty() && dos_device(at.dos.name).empty();
    bool handle_free = files_->open_count() < FileTable::handle_limit - FileTable::first_handle;
    // Where nothing but the directory could refuse, a volume that can make the file without
    // looking the directory up first makes it at once; else the checks go in their order.
    OpenFile file;
    // The order matters: the volume is asked last, so no file is made when the name, the handle
    // table or write protection already rules it out.
    bool made = plain_name && handle_free && !drives_->write_protected(drive) &&
                at.volume->create_unnamed_unlooked(at.dos.dirs, file.file) == ok;
    if (!made) {
        // The slow way: the parent is looked up after all and each refusal gets its own code, in
        // the order in which the named create would meet them. A device name or an empty one
        // cannot be taken later, so it is refused here.
        if (auto e = located(drives_->look_up_parent(at), at, true)) return e;
        if (!plain_name) return fail(err_invalid_function);
        if (!at.parent_found) return fail(err_path_not_found);
        if (!handle_free) return fail(err_too_many_open_files);
    }
    if (auto e = guard_write(drive)) return e;
    if (!made)
        if (auto e = at.volume->create_unnamed(at.dos.dirs, file.file))
            return e == err_invalid_function ? fail(e) : volume_result(drive, e, true);
    // A failure planned for the next open strikes this one, as it would the named create.
    if (faults_->take_open_failure(drive)) {
        file.file->close();
        return critical(uint8_t(drive), 2, true);
    }
    file.drive = drive;
    file.access = open_mode::read_write;
    file.dos_name = at.dos.full();
    // The volume pointer is not owned; it serves as the identity of the medium, which
    // commit_unnamed compares before linking.
    file.unnamed = OpenFile::Unnamed{at.dos.dirs, at.dos.name, at.volume};
    handle = files_->add(std::move(file));
    return ok;
}

// Gives the file its name and closes it. If a step before the link fails, or the link itself, the
// handle stays open and still unnamed, so the caller can try again or close it to discard the
// file.
uint16_t Machine::commit_unnamed(int handle) {
    auto* file = files_->get(handle);
    if (!file || !file->unnamed) return fail(err_invalid_handle);
    int drive = file->drive;
    if (auto e = guard_write(drive)) return e;
    Located at;
    // The volume checks the name as it links it.
    if (auto e = located(drives_->locate_parent(file->dos_name, at), at, true)) return e;
    if (!at.parent_found) return fail(err_path_not_found);
    // These are references into file->unnamed, so they must not be used after the reset below.
    auto& [dirs, name, volume] = *file->unnamed;
    if (at.volume != volume) return fail(err_invalid_disk_change);  // another disk is in the drive now
    if (auto e = at.volume->link_unnamed(*file->file, dirs, name)) return volume_result(drive, e, true);
    // Must precede close, which takes a still unnamed file as discarded and would subtract its
    // size from the drive's growth.
    file->unnamed.reset();
    return close(handle);
}

uint16_t Machine::read(int handle, void* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    if (handle >= 0 && handle < FileTable::first_handle) return console_read(handle, buffer, count, got);
    auto* file = files_->get(handle);
    if (!file) return fail(err_invalid_handle);
    if (file->access == open_mode::write) return fail(err_access_denied);
    if (file->device == "CON") return console_read(0, buffer, count, got);
    if (!file->device.empty()) return ok;  // NUL and the ports give nothing
    // Asked at each read, not just at open, because the drive can stop being ready while the
    // handle is open.
    if (!drive_ready(file->drive)) return critical(uint8_t(file->drive), 2, false);
    // The position and count are passed so that a failure planned for one offset strikes only the
    // read that reaches it.
    if (auto error = faults_->take_read_failure(file->dos_name, uint64_t(file->file->position()), count))
        return critical(uint8_t(file->drive), *error, false);
    return volume_result(file->drive, file->file->read(buffer, count, got), false);
}

// Reads at an offset without any trace a program could notice: no DOS error is raised, the file
// position is put back and no planned failure is used up. False means the caller must not rely on
// the buffer, which a short read may have partly filled.
bool Machine::read_unseen(int handle, uint32_t offset, void* buffer, std::size_t count) {
    auto* file = files_->get(handle);
    if (!file || !file->file || !file->device.empty() || file->access == open_mode::write) return false;
    // Any failure planned for the file rules this out, even one at an offset outside the range, so
    // that it is left for an ordinary read.
    if (!drive_ready(file->drive) || faults_->read_may_fail(file->dos_name)) return false;
    uint32_t position = file->file->position();
    file->file->seek(offset);
    std::size_t got = 0;
    uint16_t error = file->file->read(buffer, count, got);
    // Restored before the result is looked at, so a failed read leaves the position unchanged too.
    file->file->seek(position);
    return error == ok && got == count;
}

uint16_t Machine::write(int handle, const void* buffer, std::size_t count, std::size_t& written) {
    written = 0;
    if (handle >= 0 && handle < FileTable::first_handle) return console_write(handle, buffer, count, written);
    auto* file = files_->get(handle);
    if (!file) return fail(err_invalid_handle);
    if (file->access == open_mode::read) return fail(err_access_denied);
    if (file->device == "CON") return console_write(1, buffer, count, written);
    if (!file->device.empty()) {
        // Output to the other devices is dropped but reported as fully written.
        written = count;
        return ok;
    }
    if (!drive_ready(file->drive)) return critical(uint8_t(file->drive), 2, true);
    if (auto e = guard_write(file->drive)) return e;
    int64_t size = file->file->size();
    int64_t pos = file->file->position();
    // In DOS a write of zero bytes sets the file's end at the current position. With size 1000 and
    // position 400 the growth noted is -600.
    if (count == 0) {
        if (auto e = file->file->truncate()) return volume_result(file->drive, e, true);
        note_growth(file->drive, pos - size);
        return ok;
    }
    if (auto allowance = write_allowance(file->drive)) {
        // Only growth uses the allowance; overwriting is free. With size 1000, position 900 and
        // allowance 50 the limit is 150: 100 bytes overwritten and 50 added. The inner maximum
        // keeps the count from going negative when the position is far past the end. A shortened
        // write still returns ok, and `written` tells the caller.
        int64_t limit = size + int64_t(*allowance) - pos;
        count = std::min<std::size_t>(count, std::size_t(std::max<int64_t>(limit, std::max<int64_t>(size - pos, 0))));
    }
    if (auto e = file->file->write(buffer, count, written)) return volume_result(file->drive, e, true);
    // Just the part beyond the old end counts: 150 bytes written at 900 in a file of 1000 grow it
    // by 50.
    int64_t grown = std::max<int64_t>(0, pos + int64_t(written) - size);
    note_growth(file->drive, grown);
    faults_->spend(file->drive, uint64_t(grown));
    // Gets all bytes written, not just the growth, and comes last because it may raise SIGTERM:
    // the handler then finds the accounting done.
    faults_->wrote(file->drive, written);
    return ok;
}

uint16_t Machine::seek(int handle, int32_t offset, Whence whence, uint32_t& position) {
    position = 0;
    if (handle >= 0 && handle < FileTable::first_handle) return ok;
    auto* file = files_->get(handle);
    if (!file) return fail(err_invalid_handle);
    if (!file->device.empty()) return ok;
    int64_t base = 0;
    if (whence == Whence::current) base = file->file->position();
    if (whence == Whence::end) base = file->file->size();
    // Worked out in 64 bits so that a target below zero or above the 32-bit range shows up instead
    // of wrapping: base 100 with offset -200 gives -100 and err_seek, and the file stays where it
    // was. A target past the end is accepted.
    int64_t target = base + offset;
    if (target < 0 || target > int64_t(UINT32_MAX)) return fail(err_seek);
    file->file->seek(uint32_t(target));
    position = uint32_t(target);
    return ok;
}

uint16_t Machine::close(int handle) {
    if (handle >= 0 && handle < FileTable::first_handle) return ok;
    auto* file = files_->get(handle);
    if (!file) return fail(err_invalid_handle);
    uint16_t result = ok;
    // Copied because drop destroys the entry that `file` points to, while the result below still
    // needs the drive.
    int drive = file->drive;
    // A file that never got its name is gone with its handle.
    if (file->unnamed) note_growth(drive, -int64_t(file->file->size()));
    if (file->file) result = file->file->close();
    // The handle is freed even when closing the file failed, so an error from here cannot be
    // answered by closing again.
    files_->drop(handle);
    return volume_result(drive, result, true);
}

uint16_t Machine::get_file_time(int handle, uint16_t& date, uint16_t& time) {
    if (handle >= 0 && handle < FileTable::first_handle) {
        // Standard handles and devices have no stored time, so they report the current one.
        to_dos_time(std::time(nullptr), date, time);
        return ok;
    }
    auto* file = files_->get(handle);
    if (!file) return fail(err_invalid_handle);
    if (!file->device.empty()) {
        to_dos_time(std::time(nullptr), date, time);
        return ok;
    }
    file->file->get_time(date, time);
    return ok;
}

uint16_t Machine::set_file_time(int handle, uint16_t date, uint16_t time) {
    if (handle >= 0 && handle < FileTable::first_handle) return ok;
    auto* file = files_->get(handle);
    if (!file) return fail(err_invalid_handle);
    if (!file->device.empty()) return ok;
    // Reached only for real files; setting the time of a standard handle or device succeeds
    // without effect.
    if (auto e = guard_write(file->drive)) return e;
    file->file->set_time(date, time);
    return ok;
}

uint16_t Machine::remove(std::string_view path) {
    Located at;
    if (auto e = resolve(path, at, true)) return e;
    if (!at.parent_found) return fail(err_path_not_found);
    if (!at.exists) return fail(err_file_not_found);
    if (at.is_dir || (at.entry.attributes & attr::read_only)) return fail(err_access_denied);
    if (auto e = guard_write(at.dos.drive)) return e;
    if (auto e = at.volume->remove(at.dos.dirs, at.dos.name)) return volume_result(at.dos.drive, e, true);
    // Uses the size from the entry looked up before the removal, and only after the volume has
    // succeeded, so a failed delete changes no accounting.
    note_growth(at.dos.drive, -int64_t(at.entry.size));
    return ok;
}

uint16_t Machine::rename(std::string_view from, std::string_view to) {
    Located source, target;
    if (auto e = resolve(from, source, true)) return e;
    // The source is resolved first because its drive is needed to resolve the target.
    if (auto e = resolve(to, target, true, false, source.dos.drive)) return e;
    if (source.dos.drive != target.dos.drive) return fail(err_not_same_device);
    if (!source.parent_found) return fail(err_path_not_found);
    if (!source.exists || source.dos.name.empty()) return fail(err_file_not_found);
    if (!target.parent_found) return fail(err_path_not_found);
    // An existing target is never replaced, and a device name cannot become a file's name.
    if (target.exists || target.dos.name.empty() || !dos_device(target.dos.name).empty())
        return fail(err_access_denied);
    // DOS renames a directory in place but never moves one.
    if (source.is_dir && source.dos.dirs != target.dos.dirs) return fail(err_access_denied);
    if (auto e = guard_write(source.dos.drive)) return e;
    auto e = source.volume->rename(source.dos.dirs, source.dos.name, target.dos.dirs, target.dos.name);
    return volume_result(source.dos.drive, e, true);
}

uint16_t Machine::get_attributes(std::string_view path, uint8_t& attributes) {
    attributes = 0;
    Located at;
    if (auto e = resolve(path, at, false)) return e;
    if (!at.parent_found) return fail(err_path_not_found);
    if (!at.exists) return fail(err_file_not_found);
    // Set only on success; each failure above leaves the 0 stored at the start.
    attributes = at.entry.attributes;
    return ok;
}

uint16_t Machine::set_attributes(std::string_view path, uint8_t attributes) {
    Located at;
    if (auto e = resolve(path, at, true)) return e;
    if (!at.parent_found) return fail(err_path_not_found);
    if (!at.exists || at.dos.name.empty()) return fail(err_file_not_found);
    // These two bits say what kind of entry it is, so a caller may not set them; the request is
    // refused before anything is written.
    if (attributes & (attr::volume | attr::directory)) return fail(err_access_denied);
    if (auto e = guard_write(at.dos.drive)) return e;
    return volume_result(at.dos.drive, at.volume->set_attributes(at.dos.dirs, at.dos.name, attributes), true);
}

}  // namespace kaplore::dos
