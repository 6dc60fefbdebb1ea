// A host directory as a volume: DOS names map to visible host names (see drives.hpp), files
// are host files, read-only is the host permission (no write bit), and hidden, system and
// archive live in a side table kept for the run.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>
#include <unordered_map>

#include "dos/dostime.hpp"
#include "dos/drives.hpp"
#include "dos/host_index.hpp"
#include "dos/host_lookup_cache.hpp"
#include "dos/host_path.hpp"
#include "dos/volume.hpp"

namespace kaplore::dos {

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kept_bits = attr::hidden | attr::system | attr::archive;

bool inside(const fs::path& root, const fs::path& path) {
    auto r = root.native(), p = path.native();
    if (p == r) return true;
    if (!r.empty() && r.back() == '/') return p.compare(0, r.size(), r) == 0;
    return p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/';
}

// A host entry is visible when it is not a symlink, or when the link resolves inside the root;
// a visible link is handed out as its target, so callers may open without following links.
std::optional<fs::path> confined(const fs::path& root, const fs::path& entry) {
    std::error_code ec;
    auto status = fs::symlink_status(entry, ec);
    if (ec) return std::nullopt;
    if (!fs::is_symlink(status)) return entry;
    auto target = fs::weakly_canonical(entry, ec);
    if (ec || !inside(root, target)) return std::nullopt;
    return target;
}

// Opens only a regular file: a FIFO, socket or device is refused without waiting on it (the
// open does not block, and what it found is checked before it is used). `st` gets what was
// opened. O_NONBLOCK stays set: it has no effect on a regular file's reads and writes.
int open_regular(const std::string& path, int flags, struct stat& st, mode_t mode = 0) {
    int fd = ::open(path.c_str(), flags | O_NONBLOCK, mode);
    if (fd < 0) return fd;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// Opens `path` only when no component of it is a symbolic link, or -1. Also -1 where the kernel
// lacks the call (before Linux 5.6, or refused by a sandbox): the caller then takes its usual way.
int open_without_links(const std::string& path, int flags, mode_t mode) {
    static bool offered = true;
    if (!offered) return -1;
    struct open_how how {};
    how.flags = uint64_t(flags);
    how.mode = mode;
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) offered = false;
    return fd < 0 ? -1 : int(fd);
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

// The host time a DOS stamp is set as; none for a zero or impossible date (or timestamps =
// none): the time of writing stays.
void apply_stamp(int fd, std::optional<std::time_t> when) {
    if (!when) return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = *when;
    times[1].tv_nsec = 0;
    ::futimens(fd, times);
}

// Host names are UTF-8, DOS names bytes of the code page. Without a code page only ASCII
// names pass.
std::optional<std::string> to_dos_bytes(std::string_view host, const Codepage* codepage) {
    if (all_ascii(host)) return std::string(host);
    if (!codepage) return std::nullopt;
    return codepage->to_dos(host);
}

// The DOS name a host entry shows as, when it has one: "münze.txt" is "M\x9aNZE.TXT" in 437.
std::optional<std::string> dos_name_of(std::string_view host, const Codepage* codepage) {
    auto dos = to_dos_bytes(host, codepage);
    if (!dos) return std::nullopt;
    auto upper = dos_upper(*dos, codepage);
    if (!valid_83(upper)) return std::nullopt;
    return upper;
}

// The host name a DOS name is created as: its UTF-8 text.
std::string host_name_of(std::string_view dos, const Codepage* codepage) {
    if (all_ascii(dos) || !codepage) return std::string(dos);
    auto host = codepage->to_host(dos);
    return host ? *host : std::string(dos);
}

// Host paths are kept as text: `dir` and a name joined, without path objects' splitting.
std::string join(const std::string& dir, std::string_view name) { return join_host_path(dir, name); }

std::string parent_of(const std::string& host) {
    auto slash = host.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : host.substr(0, slash);
}
std::string name_of(const std::string& host) {
    auto slash = host.find_last_of('/');
    return slash == std::string::npos ? host : host.substr(slash + 1);
}

// What a file just made is, without asking the host: regular, empty, written now.
struct stat new_empty_file() {
    struct stat st {};
    st.st_mode = S_IFREG;
    ::clock_gettime(CLOCK_REALTIME, &st.st_mtim);
    return st;
}

bool empty_dir(const fs::path& dir) {
    std::error_code ec;
    return fs::directory_iterator(dir, ec) == fs::directory_iterator();
}

class HostFile : public VolumeFile {
public:
    HostFile(int fd, const struct stat& opened, std::string host, bool read_only_on_close, Timestamps timestamps)
        : fd_(fd),
          opened_(opened),
          host_(std::move(host)),
          read_only_on_close_(read_only_on_close),
          timestamps_(timestamps) {}
    ~HostFile() override { close(); }

    uint16_t read(void* buffer, std::size_t count, std::size_t& got) override {
        auto* out = static_cast<char*>(buffer);
        while (got < count) {
            auto n = ::pread(fd_, out + got, count - got, off_t(position_));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return err_read_fault;
            if (n == 0) break;
            got += std::size_t(n);
            position_ += uint64_t(n);
        }
        return ok;
    }

    uint16_t write(const void* buffer, std::size_t count, std::size_t& written) override {
        auto* in = static_cast<const char*>(buffer);
        while (written < count) {
            auto n = ::pwrite(fd_, in + written, count - written, off_t(position_));
            if (n > 0) written_since_stamp_ = true, opened_current_ = false;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != ENOSPC && written == 0) return err_write_fault;
            if (n <= 0) break;  // a full host disk: a short count, as DOS gives
            written += std::size_t(n);
            position_ += uint64_t(n);
        }
        return ok;
    }

    uint16_t truncate() override {
        written_since_stamp_ = true;
        opened_current_ = false;
        return ::ftruncate(fd_, position()) == 0 ? uint16_t(ok) : uint16_t(err_write_fault);
    }
    uint32_t position() const override { return uint32_t(position_); }
    int descriptor() const { return fd_; }
    void named(std::string host) { host_ = std::move(host); }
    // Reads and writes go to the handle's own position, so a seek needs no host call.
    void seek(uint32_t position) override { position_ = position; }

    uint32_t size() const override {
        const struct stat& st = current();
        return st.st_size > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(st.st_size);
    }

    void get_time(uint16_t& date, uint16_t& time) override {
        if (stamp_) {
            date = stamp_->first, time = stamp_->second;
            return;
        }
        dos_stamp(current().st_mtime, timestamps_, date, time);
    }

    void set_time(uint16_t date, uint16_t time) override {
        stamp_ = {date, time};
        stamp_time_ = host_time(date, time, timestamps_);
        apply_stamp(fd_, stamp_time_);
        opened_current_ = false;
        written_since_stamp_ = false;
    }

    uint16_t close() override {
        if (fd_ < 0) return ok;
        if (stamp_ && written_since_stamp_) apply_stamp(fd_, stamp_time_);
        ::close(fd_);
        fd_ = -1;
        if (read_only_on_close_) {
            struct stat st {};
            if (::stat(host_.c_str(), &st) == 0) ::chmod(host_.c_str(), st.st_mode & ~0222);
        }
        return ok;
    }

private:
    // What the file is now: as opened until this handle changes it, then looked at again.
    const struct stat& current() const {
        if (!opened_current_) {
            opened_ = {};
            ::fstat(fd_, &opened_);
        }
        return opened_;
    }

    int fd_;
    mutable struct stat opened_;  // the look taken at open (or the latest one after a change)
    bool opened_current_ = true;  // opened_ still tells what the file is
    uint64_t position_ = 0;       // where the next read or write goes (pread, pwrite)
    std::string host_;
    bool read_only_on_close_;
    Timestamps timestamps_;
    // Date and time set through the handle: applied at once and again at close, since a
    // later write would move the host's modification time.
    std::optional<std::pair<uint16_t, uint16_t>> stamp_;
    std::optional<std::time_t> stamp_time_;  // stamp_ as a host time
    bool written_since_stamp_ = false;
};

class HostVolume : public Volume {
public:
    HostVolume(std::string dir, HostNaming naming)
        : dir_(std::move(dir)),
          naming_(naming),
          index_([codepage = naming.codepage](const std::string& host) { return dos_name_of(host, codepage); }) {}

    void begin_call() override { cache_.begin_call(); }
    bool ready() const override {
        cache_.call().root_unchecked = false;
        return checked_root() != nullptr;
    }
    // A lookup walks through the root, and one that misses there looks at the root again:
    // the look before it can be left out while the drive names its folder directly.
    bool ready_for_lookup() const override {
        auto* kept = cache_.root();
        bool& unchecked = cache_.call().root_unchecked;
        unchecked = kept && kept->direct;
        return unchecked || checked_root() != nullptr;
    }
    void forget_kept() override { index_.forget(); }
    std::optional<std::string> host_root() const override {
        auto r = root();
        return r ? std::optional<std::string>(*r) : std::nullopt;
    }

    uint16_t lookup(const DirPath& dir, std::string_view name, Lookup& out) override {
        out = Lookup{};
        const Place* place = find(dir, name);
        if (!place) return gone() ? uint16_t(err_drive_not_ready) : uint16_t(ok);
        out.parent_found = true;
        if (place->exists) out.entry = entry_of(std::string(name.empty() ? "." : name), place->host, place->st);
        return ok;
    }

    uint16_t list(const DirPath& dir, std::vector<VolumeEntry>& entries) override {
        return list_named(
            dir, [](std::string_view) { return true; }, entries);
    }

    uint16_t list_named(const DirPath& dir, const std::function<bool(std::string_view)>& wanted,
                        std::vector<VolumeEntry>& entries) override {
        entries.clear();
        Place place;
        if (!find(dir, "", place)) return gone() ? err_drive_not_ready : err_path_not_found;
        std::vector<std::pair<std::string, fs::path>> candidates;
        if (!dir.empty()) {
            if (wanted(".")) candidates.push_back({".", place.dir});
            if (wanted("..")) candidates.push_back({"..", fs::path(place.dir).parent_path()});
        }
        for (auto& [name, host] : visible(place.root, place.dir, place.dir_stamp_now(), wanted))
            candidates.push_back({name, host});
        for (auto& [name, host] : candidates) {
            struct stat st {};
            if (::stat(host.c_str(), &st) != 0) continue;
            bool is_dir = S_ISDIR(st.st_mode);
            if (!is_dir && !S_ISREG(st.st_mode)) continue;  // devices, sockets: not files to DOS
            entries.push_back(
                entry_data(name, name[0] == '.' ? uint8_t(attr::directory) : attributes_of(host.string(), st), st));
        }
        return ok;
    }

    uint16_t open(const DirPath& dir, std::string_view name, uint8_t access,
                  std::unique_ptr<VolumeFile>& file) override {
        const Place* place = find(dir, name);
        if (!place || !place->exists) return err_file_not_found;
        int flags = access == open_mode::read ? O_RDONLY : access == open_mode::write ? O_WRONLY : O_RDWR;
        struct stat opened {};
        int fd = open_regular(place->host, flags | O_NOFOLLOW | O_CLOEXEC, opened);
        if (fd < 0) return open_errno();
        file = std::make_unique<HostFile>(fd, opened, place->host, false, naming_.timestamps);
        return ok;
    }

    uint16_t create(const DirPath& dir, std::string_view name, uint8_t attributes, bool must_be_new,
                    std::unique_ptr<VolumeFile>& file) override {
        Place place;
        if (!find(dir, name, place)) return err_path_not_found;
        int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (must_be_new ? O_EXCL : O_TRUNC);
        auto before = before_change(place);
        changed();
        struct stat opened {};
        int fd = open_regular(place.host, flags, opened, 0666);
        if (fd < 0) return open_errno();
        index_.added(parent_of(place.host), before, name_of(place.host));
        keep_attributes(place.host, uint8_t((attributes & kept_bits) | attr::archive));
        file = std::make_unique<HostFile>(fd, opened, place.host, attributes & attr::read_only, naming_.timestamps);
        return ok;
    }

    uint16_t remove(const DirPath& dir, std::string_view name) override {
        Place place;
        if (!find(dir, name, place) || !place.exists) return err_file_not_found;
        auto before = before_change(place);
        changed();
        if (::unlink(place.host.c_str()) != 0) return err_access_denied;
        index_.removed(parent_of(place.host), before, name_of(place.host));
        attributes_.erase(place.host);
        return ok;
    }

    uint16_t rename(const DirPath& dir, std::string_view name, const DirPath& to_dir,
                    std::string_view to_name) override {
        Place source, target;
        if (!find(dir, name, source) || !source.exists) return err_file_not_found;
        if (!find(to_dir, to_name, target)) return err_path_not_found;
        auto from = parent_of(source.host), to = parent_of(target.host);
        auto before_from = before_change(source), before_to = from == to ? before_from : before_change(target);
        changed();
        if (::rename(source.host.c_str(), target.host.c_str()) != 0) return err_access_denied;
        if (from == to) {
            index_.renamed(from, before_from, name_of(source.host), name_of(target.host));
        } else {
            index_.removed(from, before_from, name_of(source.host));
            index_.added(to, before_to, name_of(target.host));
        }
        auto kept = attributes_.extract(source.host);
        if (!kept.empty()) {
            kept.key() = target.host;
            attributes_.insert(std::move(kept));
        }
        return ok;
    }

    uint16_t mkdir(const DirPath& dir, std::string_view name) override {
        Place place;
        if (!find(dir, name, place)) return err_path_not_found;
        auto before = before_change(place);
        changed();
        if (::mkdir(place.host.c_str(), 0777) != 0) return err_access_denied;
        index_.added(parent_of(place.host), before, name_of(place.host));
        return ok;
    }

    uint16_t rmdir(const DirPath& dir, std::string_view name) override {
        Place place;
        if (!find(dir, name, place) || !place.exists) return err_path_not_found;
        if (!empty_dir(place.host)) return err_access_denied;
        auto before = before_change(place);
        changed();
        if (::rmdir(place.host.c_str()) != 0) return err_access_denied;
        index_.removed(parent_of(place.host), before, name_of(place.host));
        attributes_.erase(place.host);
        return ok;
    }

    uint16_t set_attributes(const DirPath& dir, std::string_view name, uint8_t attributes) override {
        Place place;
        if (!find(dir, name, place) || !place.exists) return err_file_not_found;
        changed();
        std::error_code ec;
        if (fs::is_directory(place.host, ec)) {
            // A directory's read-only bit is kept, not applied: it would stop files being made in it.
            attributes_[place.host] = uint8_t(attributes & (kept_bits | attr::read_only));
            return ok;
        }
        struct stat st {};
        if (::stat(place.host.c_str(), &st) != 0) return err_file_not_found;
        mode_t mode = (attributes & attr::read_only) ? (st.st_mode & ~0222) : (st.st_mode | S_IWUSR);
        if ((mode & 07777) != (st.st_mode & 07777) && ::chmod(place.host.c_str(), mode & 07777) != 0)
            return err_access_denied;
        attributes_[place.host] = uint8_t(attributes & kept_bits);
        return ok;
    }

    // O_TMPFILE: the file is on the host's disk but in no directory until linked.
    uint16_t create_unnamed(const DirPath& dir, std::unique_ptr<VolumeFile>& file) override {
        const Place* place = find(dir, "");
        if (!place) return gone() ? err_drive_not_ready : err_path_not_found;
        // Any refusal (a file system without such files among them) sends the caller to a named file.
        int fd = ::open(place->host.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
        if (fd < 0) return err_invalid_function;
        if (!unnamed_files_link(place->host)) {
            ::close(fd);
            return err_invalid_function;
        }
        file = std::make_unique<HostFile>(fd, new_empty_file(), std::string(), false, naming_.timestamps);
        return ok;
    }

    // The walk to a directory whose every component is spelt as DOS names it and is no link
    // finds exactly that path (the exact spelling is looked at first, a real directory taken
    // as it is), so an open that refuses links and needs a directory shows what the walk would:
    // the look is left out. Anything else goes the usual way.
    uint16_t create_unnamed_unlooked(const DirPath& dir, std::unique_ptr<VolumeFile>& file) override {
        if (dir.empty() || unnamed_link_ != true) return err_invalid_function;
        auto* base = cache_.root();
        if (!base) return err_invalid_function;
        std::string host = base->path;
        for (auto& d : dir) host = join(host, host_name(d));
        int fd = open_without_links(host, O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
        if (fd < 0) return err_invalid_function;
        file = std::make_unique<HostFile>(fd, new_empty_file(), std::string(), false, naming_.timestamps);
        return ok;
    }

    uint16_t link_unnamed(VolumeFile& file, const DirPath& dir, std::string_view name) override {
        auto* host_file = dynamic_cast<HostFile*>(&file);
        if (!host_file) return err_invalid_function;
        const Place* place = find(dir, "");
        if (!place) return gone() ? err_drive_not_ready : err_path_not_found;
        // The name is free when no visible host entry shows as it: the index knows every
        // spelling as of the directory's stamp, and the link refuses the exact one if it is
        // there all the same, so the exact name needs no look of its own.
        auto known = place->dir_stamp_now();
        if (indexed_spelling(place->root, place->dir, name, known)) return err_file_exists;
        const std::string parent = place->dir;  // the place goes with the change
        auto host = join(parent, host_name(name));
        auto before = known ? *known : dir_stamp(parent);
        changed();
        if (!link_descriptor(host_file->descriptor(), host))
            return errno == EEXIST ? err_file_exists : err_access_denied;
        index_.added(parent, before, name_of(host));
        keep_attributes(host, attr::archive);
        host_file->named(host);
        return ok;
    }

    std::optional<std::string> host_path(const DirPath& dir, std::string_view name) const override {
        auto base = root();
        if (!base) return std::nullopt;
        // Missing directories: the existing part as found, the rest where DOS would create it.
        std::string path = *base;
        bool found = true;
        struct stat st {};
        for (auto& d : dir) {
            auto entry = found ? find_entry(*base, path, d, st) : std::nullopt;
            found = entry && S_ISDIR(st.st_mode);
            path = found ? *entry : join(path, host_name(d));
        }
        if (name.empty()) return path;
        if (found)
            if (auto entry = find_entry(*base, path, name, st)) return *entry;
        return join(path, host_name(name));
    }

private:
    // Linked by the descriptor itself where the kernel lets its owner (Linux 6.10 on), which
    // spares the walk through /proc; else through /proc/self/fd.
    static bool link_descriptor(int fd, const std::string& host) {
        static bool by_descriptor = true;
        if (by_descriptor) {
            if (::linkat(fd, "", AT_FDCWD, host.c_str(), AT_EMPTY_PATH) == 0) return true;
            if (errno == EEXIST) return false;
            by_descriptor = false;  // refused (ENOENT or EPERM where it needs a capability)
        }
        auto self = "/proc/self/fd/" + std::to_string(fd);
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, host.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    // Whether the host names such files, tried once with an empty one of its own (a file
    // linked once cannot be linked again) under a staging name removed at once: a file
    // system that makes them but cannot link them would otherwise fail only when a complete
    // file is to be named. A name already taken leaves the question open for the next file.
    bool unnamed_files_link(const std::string& dir) {
        if (unnamed_link_) return *unnamed_link_;
        int fd = ::open(dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const std::string probe_name = "~KAP9999.TMP";
        auto probe = join(dir, probe_name);
        auto before = dir_stamp(dir);
        if (link_descriptor(fd, probe)) {
            // The directory's index follows both changes: a large directory is not read again.
            index_.added(dir, before, probe_name);
            auto linked = dir_stamp(dir);
            ::unlink(probe.c_str());
            index_.removed(dir, linked, probe_name);
            unnamed_link_ = true;
        } else if (errno != EEXIST) {
            unnamed_link_ = false;
        }
        ::close(fd);
        return unnamed_link_.value_or(true);
    }
    std::optional<bool> unnamed_link_;  // the host names unnamed files: unknown until tried

    using Place = HostPlace;

    // The stamp of the directory a change to `place` changes, as it was just before.
    DirStamp before_change(const Place& place) const {
        auto parent = parent_of(place.host);
        auto now = parent == place.dir ? place.dir_stamp_now() : std::nullopt;
        return now ? *now : dir_stamp(parent);
    }

    // What a change leaves of the looks kept for the call: nothing.
    void changed() const { cache_.changed(); }
    bool gone() const { return cache_.call().gone; }

    // The drive table begins every DOS call with begin_call(), then ready() or
    // ready_for_lookup(): the rest of that call uses the root found then instead of looking again.
    const std::string* root() const {
        if (auto* kept = cache_.root()) return &kept->path;
        return checked_root();
    }

    // The canonical form is worked out again only when the directory the drive names is
    // another one (or is gone).
    const std::string* checked_root() const {
        struct stat st {};
        if (::stat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            cache_.forget_root();
            return nullptr;
        }
        auto* kept = cache_.root();
        if (kept && kept->st.st_dev == st.st_dev && kept->st.st_ino == st.st_ino) {
            kept->st = st;
            return &kept->path;
        }
        std::error_code ec;
        auto canonical = fs::canonical(dir_, ec);
        if (ec || !fs::is_directory(canonical, ec)) return nullptr;
        return &cache_.keep_root(HostRoot{canonical.string(), st, canonical == fs::path(dir_)}).path;
    }

    // False when the drive is not ready or a directory component is missing.
    bool find(const DirPath& dir, std::string_view name, Place& place) const {
        auto* kept = find(dir, name);
        if (kept) place = *kept;
        return kept != nullptr;
    }
    // As find(), answering with the place kept for the call (valid until the next find or change).
    const Place* find(const DirPath& dir, std::string_view name) const {
        if (auto* before = cache_.found(dir, name)) return before;
        if (!look(dir, name, cache_.start_look())) return nullptr;
        return cache_.keep(dir, name);
    }

    bool look(const DirPath& dir, std::string_view name, Place& place) const {
        cache_.call().gone = false;
        auto* found_root = root();
        if (!found_root) return false;
        place.root = *found_root;
        place.dir = place.root;
        const std::string& base = place.root;  // the cached root may be looked at again below
        // In the root, a miss may mean the root is gone: it is looked at then, and its stamp
        // taken for the index; below it the look that reached a directory gives its stamp.
        auto root_stamp = [&]() -> DirStamp {
            if (cache_.call().root_unchecked && !recheck_root()) return DirStamp{};
            return stamp_of(cache_.root()->st);
        };
        if (dir.empty() && name.empty() && cache_.call().root_unchecked && !recheck_root()) return false;
        struct stat dir_st = cache_.root()->st;
        if (!walk(dir, place, dir_st, root_stamp)) return false;
        place.dir_st = dir_st;
        place.dir_st_now = !(dir.empty() && cache_.call().root_unchecked);
        if (name.empty()) {
            place.host = place.dir;
            place.exists = true;
            place.st = dir_st;
            return true;
        }
        auto entry = dir.empty() ? find_entry(base, place.dir, name, place.st, root_stamp)
                                 : find_entry(base, place.dir, name, place.st, [&] { return stamp_of(dir_st); });
        place.exists = entry && place.st.st_mode != 0;
        if (!place.exists && dir.empty() && cache_.call().root_unchecked) recheck_root();
        if (gone()) return false;
        place.host = place.exists ? *entry : join(place.dir, host_name(name));
        return true;
    }

    // Down the directories of `dir` from the root: `place.dir` and `dir_st` end at the last.
    // A walk this call has made already (a rename's two names in one directory) is not made again.
    bool walk(const DirPath& dir, Place& place, struct stat& dir_st,
              const std::function<DirStamp()>& root_stamp) const {
        if (dir.empty()) return true;
        if (auto* walk = cache_.walked(dir)) {
            place.dir = walk->host;
            dir_st = walk->st;
            return true;
        }
        const std::string& base = place.root;
        for (std::size_t i = 0; i < dir.size(); ++i) {
            auto entry = i == 0 ? find_entry(base, place.dir, dir[i], place.st, root_stamp)
                                : find_entry(base, place.dir, dir[i], place.st, [&] { return stamp_of(dir_st); });
            if (!entry || !S_ISDIR(place.st.st_mode)) {
                if (i == 0 && cache_.call().root_unchecked) recheck_root();
                return false;
            }
            place.dir = *entry;
            dir_st = place.st;
        }
        cache_.keep_walk(dir, place.dir, dir_st);
        return true;
    }

    // The host entry of `dos_name` in `dir`, if one is visible: the exact name first, then
    // the other spellings the index knows, in the directory's order.
    // `st` gets what the entry leads to (a zero mode when that does not exist); `dir_stamp`,
    // when given, tells the index what `dir` is now without another look.
    std::optional<std::string> find_entry(const std::string& root, const std::string& dir, std::string_view dos_name,
                                          struct stat& st,
                                          const std::function<DirStamp()>& dir_stamp_now = nullptr) const {
        st = {};
        auto exact = join(dir, host_name(dos_name));
        if (::lstat(exact.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return exact;
        auto leads_to = [&](const fs::path& visible) {
            if (::stat(visible.c_str(), &st) != 0) st = {};
            return visible.string();
        };
        if (st.st_mode != 0)
            if (auto visible = confined(root, exact)) return leads_to(*visible);
        st = {};
        // A pattern is no visible name: find first lists the directory itself.
        if (dos_name.find_first_of("*?") != std::string_view::npos) return std::nullopt;
        auto known = dir_stamp_now ? std::optional<DirStamp>(dir_stamp_now()) : std::nullopt;
        if (auto visible = indexed_spelling(root, dir, dos_name, known)) return leads_to(*visible);
        return std::nullopt;
    }

    // The first host spelling of `dos_name` that the index knows in `dir` (as of `known`, when
    // given) and that is visible: where it leads.
    std::optional<fs::path> indexed_spelling(const std::string& root, const std::string& dir, std::string_view dos_name,
                                             const std::optional<DirStamp>& known) const {
        for (auto& name : index_.names(dir, std::string(dos_name), known))
            if (auto visible = confined(root, join(dir, name))) return visible;
        return std::nullopt;
    }

    // The visible entries of a host directory (as of `stamp`, when given), by DOS name: from the
    // index, so a search for a few names in a large directory reads none of the others.
    std::map<std::string, fs::path> visible(const std::string& root, const std::string& dir,
                                            const std::optional<DirStamp>& stamp,
                                            const std::function<bool(std::string_view)>& wanted) const {
        std::map<std::string, fs::path> seen;
        auto visit = [&](const std::string& dos_name, const std::vector<std::string>& host_names) {
            // The exact spelling wins over the others; else the first in the directory's order.
            const std::string exact = host_name(dos_name);
            std::optional<fs::path> shown;
            for (auto& name : host_names) {
                auto candidate = confined(root, join(dir, name));
                if (!candidate) continue;
                if (!shown || name == exact) shown = std::move(candidate);
                if (name == exact) break;
            }
            if (shown) seen.emplace(dos_name, std::move(*shown));
        };
        index_.each(dir, wanted, visit, stamp);
        return seen;
    }

    // A new file's attributes; the usual ones (archive alone) need no record.
    void keep_attributes(const std::string& host, uint8_t attributes) {
        if (attributes != attr::archive)
            attributes_[host] = attributes;
        else if (!attributes_.empty())
            attributes_.erase(host);
    }

    uint8_t attributes_of(const std::string& host, const struct stat& st) const {
        bool is_dir = S_ISDIR(st.st_mode);
        auto it = attributes_.find(host);
        uint8_t kept = it != attributes_.end() ? it->second : (is_dir ? 0 : attr::archive);
        if (is_dir) return uint8_t(attr::directory | (kept & (kept_bits | attr::read_only)));
        return uint8_t((kept & kept_bits) | ((st.st_mode & 0222) == 0 ? attr::read_only : 0));
    }

    // `st` as find() got it; a zero mode is looked at again.
    VolumeEntry entry_of(const std::string& name, const std::string& host, struct stat st) const {
        if (st.st_mode == 0 && ::stat(host.c_str(), &st) != 0) {
            VolumeEntry unreadable{name, 0, 0, 0, 0};
            unreadable.listed = false;
            return unreadable;
        }
        auto data = entry_data(name, attributes_of(host, st), st);
        data.listed = S_ISDIR(st.st_mode) || S_ISREG(st.st_mode);  // as list() shows them
        return data;
    }

    VolumeEntry entry_data(const std::string& name, uint8_t attributes, const struct stat& st) const {
        VolumeEntry data;
        data.name = name;
        data.attributes = attributes;
        dos_stamp(st.st_mtime, naming_.timestamps, data.date, data.time);
        if (!(attributes & attr::directory))
            data.size = st.st_size > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(st.st_size);
        return data;
    }

    std::string host_name(std::string_view dos) const { return host_name_of(dos, naming_.codepage); }

    std::string dir_;
    HostNaming naming_;
    // The look at the root that ready_for_lookup() left out; false when the root is gone.
    bool recheck_root() const {
        cache_.call().root_unchecked = false;
        bool found = checked_root() != nullptr;
        cache_.call().gone = !found;
        return found;
    }
    mutable HostLookupCache cache_;  // what the looks of this call found (see host_lookup_cache.hpp)
    std::unordered_map<std::string, uint8_t> attributes_;  // hidden, system and archive set through DOS, by host path
    mutable HostNameIndex index_;
};

}  // namespace

std::unique_ptr<Volume> host_volume(const std::string& dir, HostNaming naming) {
    return std::make_unique<HostVolume>(dir, naming);
}

}  // namespace kaplore::dos
