/*
 * Keeps, per host directory, a map from DOS name to the host spellings behind it, and decides when
 * that map can still be trusted. Lookups pass through current(), which compares a fresh stamp with
 * the kept one and rereads the directory on a mismatch. Changes made by the machine pass through
 * followed(), which must run after the host call succeeded but takes the stamp from before it.
 * Both rest on still_as_read(), whose outcome can also switch the whole index to stamping right
 * after each change.
 */
#include "dos/host_index.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <memory>

namespace kaplore::dos {

// Two default stamps compare equal, which is why still_as_read() also asks that the look be valid.
bool DirStamp::operator==(const DirStamp& other) const {
    return valid == other.valid && device == other.device && inode == other.inode &&
           mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec;
}

DirStamp dir_stamp(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return DirStamp{};
    return stamp_of(st);
}

DirStamp stamp_of(const struct stat& st) {
    DirStamp stamp;
    stamp.valid = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.mtime = st.st_mtim;
    stamp.ctime = st.st_ctim;
    return stamp;
}

namespace {

bool same_directory(const DirStamp& a, const DirStamp& b) {
    return a.valid && b.valid && a.device == b.device && a.inode == b.inode;
}

// Nanoseconds count only within the same second: 10 s 900 ns comes before 11 s 0 ns.
bool before_or_at(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

struct timespec now() {
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

}  // namespace

bool HostNameIndex::still_as_read(const Dir& d, const DirStamp& look) {
    if (!d.own_change_done) return look.valid && d.stamp == look;
    const auto& done = *d.own_change_done;
    // Example: stamp mtime 100, own change done at 105. A look with mtime and ctime 103 is
    // accepted; one with ctime 107 is not, even if its mtime was set back to 103.
    bool own = same_directory(d.stamp, look) && before_or_at(d.stamp.mtime, look.mtime) &&
               before_or_at(look.mtime, done) && before_or_at(look.ctime, done);
    if (!own) next_look_stamps_ = false;  // from now on, a look right after each own change
    return own;
}

const std::vector<std::string>& HostNameIndex::names(const std::string& dir, const std::string& dos_name,
                                                     const std::optional<DirStamp>& known) {
    // Static, so the reference returned for an unknown name outlives the call.
    static const std::vector<std::string> none;
    auto& d = current(dir, known);
    auto it = d.by_dos_name.find(dos_name);
    return it == d.by_dos_name.end() ? none : it->second;
}

void HostNameIndex::each(const std::string& dir, const std::function<bool(std::string_view)>& wanted,
                         const std::function<void(const std::string&, const std::vector<std::string>&)>& visit,
                         const std::optional<DirStamp>& known) {
    for (auto& [dos_name, host_names] : current(dir, known).by_dos_name)
        if (wanted(dos_name)) visit(dos_name, host_names);
}

HostNameIndex::Dir& HostNameIndex::current(const std::string& dir, const std::optional<DirStamp>& known) {
    auto stamp = known ? *known : dir_stamp(dir);
    auto& d = dirs_[dir];
    if (still_as_read(d, stamp)) {
        // The accepted look becomes the new baseline, and clearing the pending change makes the
        // next comparison exact again.
        d.stamp = stamp;
        d.own_change_done.reset();
    } else {
        d = Dir{};
        // Stamped before reading: a change made while it is read shows as a change next time.
        d.stamp = stamp;
        // With an invalid stamp the entry stays empty, and the next look tries again because an
        // invalid stamp never matches.
        if (stamp.valid) read(dir, d);
    }
    return d;
}

void HostNameIndex::read(const std::string& dir, Dir& into) const {
    std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.c_str()), ::closedir);
    if (!stream) return;
    while (auto* entry = ::readdir(stream.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        auto dos_name = dos_name_of_(name);
        if (!dos_name) continue;
        into.by_dos_name[std::move(*dos_name)].push_back(std::move(name));
    }
}

HostNameIndex::Dir* HostNameIndex::followed(const std::string& dir, const DirStamp& before) {
    auto it = dirs_.find(dir);
    if (it == dirs_.end()) return nullptr;
    auto& d = it->second;
    if (!still_as_read(d, before)) {
        // Forgetting the entry is enough: the next current() starts from an empty one and reads
        // the directory.
        dirs_.erase(it);
        return nullptr;
    }
    if (next_look_stamps_) {
        d.stamp = before;
        d.own_change_done = now();
    } else {
        d.stamp = dir_stamp(dir);
        d.own_change_done.reset();
    }
    return &d;
}

void HostNameIndex::add(Dir& d, const std::string& host_name) const {
    auto dos_name = dos_name_of_(host_name);
    if (!dos_name) return;
    auto& names = d.by_dos_name[*dos_name];
    // Creating over an existing file reports a name already listed, which must not appear twice.
    if (std::find(names.begin(), names.end(), host_name) == names.end()) names.push_back(host_name);
}

void HostNameIndex::remove(Dir& d, const std::string& host_name) const {
    auto dos_name = dos_name_of_(host_name);
    if (!dos_name) return;
    auto it = d.by_dos_name.find(*dos_name);
    if (it == d.by_dos_name.end()) return;
    std::erase(it->second, host_name);
    // An empty group would still be visited by each().
    if (it->second.empty()) d.by_dos_name.erase(it);
}

void HostNameIndex::added(const std::string& dir, const DirStamp& before, const std::string& host_name) {
    if (auto* d = followed(dir, before)) add(*d, host_name);
}

void HostNameIndex::removed(const std::string& dir, const DirStamp& before, const std::string& host_name) {
    if (auto* d = followed(dir, before)) remove(*d, host_name);
}

void HostNameIndex::renamed(const std::string& dir, const DirStamp& before, const std::string& from,
                            const std::string& to) {
    // Followed once for both steps: when stamps are taken at once, a second call would compare
    // `before` with the stamp after the rename and drop the directory.
    if (auto* d = followed(dir, before)) {
        remove(*d, from);
        add(*d, to);
    }
}

}  // namespace kaplore::dos
