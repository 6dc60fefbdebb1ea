// The host names of each host directory, grouped by the DOS name they show as, so that a name
// that is not spelt in upper case on the host is found without listing the directory. A
// directory is read when first asked for and again when its modification time (or identity)
// changes; the machine's own creates, renames and deletes update it in place. How a host
// name maps to a DOS name is the volume's (`DosNameOf`): the index only groups and keeps.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kaplore::dos {

// What a directory looked like when read: a change of any part means it changed.
struct DirStamp {
    bool valid = false;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec mtime {};
    struct timespec ctime {};  // not compared: what tells whether a change was the machine's own
    bool operator==(const DirStamp& other) const;
};

DirStamp dir_stamp(const std::string& dir);
DirStamp stamp_of(const struct stat& st);

class HostNameIndex {
public:
    using DosNameOf = std::function<std::optional<std::string>(const std::string& host_name)>;
    explicit HostNameIndex(DosNameOf dos_name_of) : dos_name_of_(std::move(dos_name_of)) {}

    // The host names in `dir` that show as `dos_name`, in the directory's order. `known`: the
    // directory's stamp when the caller has just looked at it.
    const std::vector<std::string>& names(const std::string& dir, const std::string& dos_name,
                                          const std::optional<DirStamp>& known = std::nullopt);

    // Every DOS name in `dir` that `wanted` takes, with its host names in the directory's order.
    void each(const std::string& dir, const std::function<bool(std::string_view)>& wanted,
              const std::function<void(const std::string& dos_name, const std::vector<std::string>&)>& visit,
              const std::optional<DirStamp>& known = std::nullopt);

    // Everything read so far goes: a program outside the machine may have changed any of it.
    void forget() {
        dirs_.clear();
        next_look_stamps_ = true;
    }

    // The machine's own change to `dir`, with the stamp taken just before it (by a look made
    // after any earlier own change: the volume drops what it found at each change): the index
    // follows when nothing else changed the directory since it was read, else it is dropped.
    // The stamp after the change is the next look's, which the machine takes anyway: it is
    // the change's own when the directory's times lie between the stamp before and the end of
    // the change (a later change from outside shows a later inode change time, which no one
    // sets back). Where the host's times cannot vouch for it, the index looks at once.
    void added(const std::string& dir, const DirStamp& before, const std::string& host_name);
    void removed(const std::string& dir, const DirStamp& before, const std::string& host_name);
    // A rename within one directory: one change of it.
    void renamed(const std::string& dir, const DirStamp& before, const std::string& from, const std::string& to);

private:
    struct Dir {
        DirStamp stamp;
        // Changed by the machine since `stamp` was taken, the change done by this time.
        std::optional<struct timespec> own_change_done;
        std::unordered_map<std::string, std::vector<std::string>> by_dos_name;
    };
    Dir& current(const std::string& dir, const std::optional<DirStamp>& known);
    void read(const std::string& dir, Dir& into) const;
    Dir* followed(const std::string& dir, const DirStamp& before);
    // Whether `look` shows `d` as read and changed since only by the machine's own changes.
    bool still_as_read(const Dir& d, const DirStamp& look);
    void add(Dir& d, const std::string& host_name) const;
    void remove(Dir& d, const std::string& host_name) const;

    DosNameOf dos_name_of_;
    std::unordered_map<std::string, Dir> dirs_;
    bool next_look_stamps_ = true;  // false once a look did not vouch for an own change
};

}  // namespace kaplore::dos
