// File handles: open, create, read, write, seek, close, date and time, delete, rename,
// attributes. Read-only comes from the host permission (no write bit set); hidden, system
// and archive live in the drive table's side table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/dostime.hpp"
#include "dos/drives.hpp"
#include "dos/faults.hpp"
#include "dos/files.hpp"
#include "dos/machine.hpp"

namespace kaplore::dos {

namespace {

constexpr uint8_t kept_bits = attr::hidden | attr::system | attr::archive;

bool host_read_only(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

int64_t host_size(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
}

uint16_t open_errno() {
    switch (errno) {
        case ENOENT: return err_file_not_found;
        case ENOTDIR: return err_path_not_found;
        case EMFILE:
        case ENFILE: return err_too_many_open_files;
        case EEXIST: return err_file_exists;
        default: return err_access_denied;
    }
}

void apply_stamp(int fd, uint16_t date, uint16_t time) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = from_dos_time(date, time);
    times[1].tv_nsec = 0;
    ::futimens(fd, times);
}

}  // namespace

FileTable::~FileTable() {
    for (auto& slot : slots_)
        if (slot && slot->fd >= 0) ::close(slot->fd);
}

OpenFile* FileTable::get(int handle) {
    if (handle < first_handle || handle >= handle_limit || !slots_[handle]) return nullptr;
    return &*slots_[handle];
}

int FileTable::add(OpenFile file) {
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

int FileTable::open_count() const {
    return int(std::count_if(slots_.begin(), slots_.end(), [](auto& s) { return s.has_value(); }));
}

uint16_t Machine::open_device(const Located& at, uint8_t access, int& handle) {
    if (!at.parent_found) return fail(err_path_not_found);
    if (files_->open_count() >= FileTable::handle_limit - FileTable::first_handle)
        return fail(err_too_many_open_files);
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
    uint8_t access = mode & 0x07;
    if (access > open_mode::read_write) return fail(err_invalid_access);
    Located at;
    if (auto e = resolve(path, at, false)) return e;
    if (!dos_device(at.dos.name).empty()) return open_device(at, access, handle);
    if (faults_->take_open_failure(at.dos.drive)) return critical(uint8_t(at.dos.drive), 2, false);
    if (!at.parent_found) return fail(err_path_not_found);
    if (!at.exists) return fail(err_file_not_found);
    if (at.is_dir) return fail(err_access_denied);
    if (access != open_mode::read && host_read_only(at.host)) return fail(err_access_denied);
    if (files_->open_count() >= FileTable::handle_limit - FileTable::first_handle)
        return fail(err_too_many_open_files);
    int flags = access == open_mode::read ? O_RDONLY : access == open_mode::write ? O_WRONLY : O_RDWR;
    int fd = ::open(at.host.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(open_errno());
    OpenFile file;
    file.fd = fd;
    file.drive = at.dos.drive;
    file.access = access;
    file.dos_name = at.dos.full();
    file.host = at.host.string();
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
    if (at.exists && must_be_new) return fail(err_file_exists);
    if (at.is_dir || (attributes & (attr::volume | attr::directory))) return fail(err_access_denied);
    if (at.exists && host_read_only(at.host)) return fail(err_access_denied);
    if (files_->open_count() >= FileTable::handle_limit - FileTable::first_handle)
        return fail(err_too_many_open_files);
    if (auto e = guard_write(drive)) return e;
    int64_t old_size = at.exists ? host_size(at.host) : 0;
    int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (must_be_new ? O_EXCL : O_TRUNC);
    int fd = ::open(at.host.c_str(), flags, 0666);
    if (fd < 0) return fail(open_errno());
    note_growth(drive, -old_size);
    drives_->attributes[at.host.string()] = uint8_t((attributes & kept_bits) | attr::archive);
    OpenFile file;
    file.fd = fd;
    file.drive = drive;
    file.access = open_mode::read_write;
    file.dos_name = at.dos.full();
    file.host = at.host.string();
    if (attributes & attr::read_only) file.read_only_on_close = attributes;
    handle = files_->add(std::move(file));
    return ok;
}

uint16_t Machine::read(int handle, void* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    if (handle >= 0 && handle < FileTable::first_handle) return console_read(handle, buffer, count, got);
    auto* file = files_->get(handle);
    if (!file) return fail(err_invalid_handle);
    if (file->access == open_mode::write) return fail(err_access_denied);
    if (file->device == "CON") return console_read(0, buffer, count, got);
    if (!file->device.empty()) return ok;  // NUL and the ports give nothing
    if (!drive_ready(file->drive)) return critical(uint8_t(file->drive), 2, false);
    if (auto error = faults_->take_read_failure(file->dos_name)) return critical(uint8_t(file->drive), *error, false);
    auto* out = static_cast<char*>(buffer);
    while (got < count) {
        auto n = ::read(file->fd, out + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return critical(uint8_t(file->drive), 11, false);
        if (n == 0) break;
        got += std::size_t(n);
    }
    return ok;
}

uint16_t Machine::write(int handle, const void* buffer, std::size_t count, std::size_t& written) {
    written = 0;
    if (handle >= 0 && handle < FileTable::first_handle) return console_write(handle, buffer, count, written);
    auto* file = files_->get(handle);
    if (!file) return fail(err_invalid_handle);
    if (file->access == open_mode::read) return fail(err_access_denied);
    if (file->device == "CON") return console_write(1, buffer, count, written);
    if (!file->device.empty()) {
        written = count;
        return ok;
    }
    if (!drive_ready(file->drive)) return critical(uint8_t(file->drive), 2, true);
    if (auto e = guard_write(file->drive)) return e;
    struct stat st {};
    ::fstat(file->fd, &st);
    int64_t size = st.st_size;
    int64_t pos = ::lseek(file->fd, 0, SEEK_CUR);
    if (count == 0) {
        if (::ftruncate(file->fd, pos) != 0) return critical(uint8_t(file->drive), 10, true);
        note_growth(file->drive, pos - size);
        return ok;
    }
    if (auto allowance = write_allowance(file->drive)) {
        int64_t limit = size + int64_t(*allowance) - pos;
        count = std::min<std::size_t>(count, std::size_t(std::max<int64_t>(limit, std::max<int64_t>(size - pos, 0))));
    }
    auto* in = static_cast<const char*>(buffer);
    while (written < count) {
        auto n = ::write(file->fd, in + written, count - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != ENOSPC && written == 0) return critical(uint8_t(file->drive), 10, true);
        if (n <= 0) break;  // a full host disk: a short count, as DOS gives
        written += std::size_t(n);
    }
    int64_t grown = std::max<int64_t>(0, pos + int64_t(written) - size);
    note_growth(file->drive, grown);
    faults_->spend(file->drive, uint64_t(grown));
    return ok;
}

uint16_t Machine::seek(int handle, int32_t offset, Whence whence, uint32_t& position) {
    position = 0;
    if (handle >= 0 && handle < FileTable::first_handle) return ok;
    auto* file = files_->get(handle);
    if (!file) return fail(err_invalid_handle);
    if (!file->device.empty()) return ok;
    int64_t base = 0;
    if (whence == Whence::current) base = ::lseek(file->fd, 0, SEEK_CUR);
    if (whence == Whence::end) {
        struct stat st {};
        ::fstat(file->fd, &st);
        base = st.st_size;
    }
    int64_t target = base + offset;
    if (target < 0 || target > int64_t(UINT32_MAX)) return fail(err_seek);
    ::lseek(file->fd, target, SEEK_SET);
    position = uint32_t(target);
    return ok;
}

uint16_t Machine::close(int handle) {
    if (handle >= 0 && handle < FileTable::first_handle) return ok;
    auto* file = files_->get(handle);
    if (!file) return fail(err_invalid_handle);
    if (!file->device.empty()) {
        files_->drop(handle);
        return ok;
    }
    if (file->stamp) apply_stamp(file->fd, file->stamp->first, file->stamp->second);
    ::close(file->fd);
    if (file->read_only_on_close) {
        struct stat st {};
        if (::stat(file->host.c_str(), &st) == 0) ::chmod(file->host.c_str(), st.st_mode & ~0222);
    }
    files_->drop(handle);
    return ok;
}

uint16_t Machine::get_file_time(int handle, uint16_t& date, uint16_t& time) {
    if (handle >= 0 && handle < FileTable::first_handle) {
        to_dos_time(std::time(nullptr), date, time);
        return ok;
    }
    auto* file = files_->get(handle);
    if (!file) return fail(err_invalid_handle);
    if (!file->device.empty()) {
        to_dos_time(std::time(nullptr), date, time);
        return ok;
    }
    if (file->stamp) {
        date = file->stamp->first;
        time = file->stamp->second;
        return ok;
    }
    struct stat st {};
    ::fstat(file->fd, &st);
    to_dos_time(st.st_mtime, date, time);
    return ok;
}

uint16_t Machine::set_file_time(int handle, uint16_t date, uint16_t time) {
    if (handle >= 0 && handle < FileTable::first_handle) return ok;
    auto* file = files_->get(handle);
    if (!file) return fail(err_invalid_handle);
    if (!file->device.empty()) return ok;
    if (auto e = guard_write(file->drive)) return e;
    file->stamp = {date, time};
    apply_stamp(file->fd, date, time);
    return ok;
}

uint16_t Machine::remove(std::string_view path) {
    Located at;
    if (auto e = resolve(path, at, true)) return e;
    if (!at.parent_found) return fail(err_path_not_found);
    if (!at.exists) return fail(err_file_not_found);
    if (at.is_dir || host_read_only(at.host)) return fail(err_access_denied);
    if (auto e = guard_write(at.dos.drive)) return e;
    int64_t size = host_size(at.host);
    if (::unlink(at.host.c_str()) != 0) return fail(err_access_denied);
    note_growth(at.dos.drive, -size);
    drives_->attributes.erase(at.host.string());
    return ok;
}

uint16_t Machine::rename(std::string_view from, std::string_view to) {
    Located source, target;
    if (auto e = resolve(from, source, true)) return e;
    if (auto e = resolve(to, target, true)) return e;
    if (source.dos.drive != target.dos.drive) return fail(err_not_same_device);
    if (!source.parent_found) return fail(err_path_not_found);
    if (!source.exists || source.dos.name.empty()) return fail(err_file_not_found);
    if (!target.parent_found) return fail(err_path_not_found);
    if (target.exists || target.dos.name.empty() || !dos_device(target.dos.name).empty())
        return fail(err_access_denied);
    // DOS renames a directory in place but never moves one.
    if (source.is_dir && source.dir != target.dir) return fail(err_access_denied);
    if (auto e = guard_write(source.dos.drive)) return e;
    if (::rename(source.host.c_str(), target.host.c_str()) != 0) return fail(err_access_denied);
    auto kept = drives_->attributes.extract(source.host.string());
    if (!kept.empty()) {
        kept.key() = target.host.string();
        drives_->attributes.insert(std::move(kept));
    }
    return ok;
}

uint16_t Machine::get_attributes(std::string_view path, uint8_t& attributes) {
    attributes = 0;
    Located at;
    if (auto e = resolve(path, at, false)) return e;
    if (!at.parent_found) return fail(err_path_not_found);
    if (!at.exists) return fail(err_file_not_found);
    attributes = host_attributes(at.host.string(), at.is_dir);
    return ok;
}

uint8_t Machine::host_attributes(const std::string& host, bool is_dir) const {
    auto it = drives_->attributes.find(host);
    uint8_t kept = it != drives_->attributes.end() ? it->second : (is_dir ? 0 : attr::archive);
    if (is_dir) return uint8_t(attr::directory | (kept & (kept_bits | attr::read_only)));
    return uint8_t((kept & kept_bits) | (host_read_only(host) ? attr::read_only : 0));
}

uint16_t Machine::set_attributes(std::string_view path, uint8_t attributes) {
    Located at;
    if (auto e = resolve(path, at, true)) return e;
    if (!at.parent_found) return fail(err_path_not_found);
    if (!at.exists || at.dos.name.empty()) return fail(err_file_not_found);
    if (attributes & (attr::volume | attr::directory)) return fail(err_access_denied);
    if (auto e = guard_write(at.dos.drive)) return e;
    if (at.is_dir) {
        // A directory's read-only bit is kept, not applied: it would stop files being made in it.
        drives_->attributes[at.host.string()] = uint8_t(attributes & (kept_bits | attr::read_only));
        return ok;
    }
    struct stat st {};
    if (::stat(at.host.c_str(), &st) != 0) return fail(err_file_not_found);
    mode_t mode = (attributes & attr::read_only) ? (st.st_mode & ~0222) : (st.st_mode | S_IWUSR);
    if ((mode & 07777) != (st.st_mode & 07777) && ::chmod(at.host.c_str(), mode & 07777) != 0)
        return fail(err_access_denied);
    drives_->attributes[at.host.string()] = uint8_t(attributes & kept_bits);
    return ok;
}

}  // namespace kaplore::dos
