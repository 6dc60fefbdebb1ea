// What a host volume keeps of its looks at the host, and for how long. A DOS call locates a
// path, then acts on it: the places found serve the later steps of the same call, until the
// next call begins (begin_call) or the volume changes something (changed). The root's canonical
// form is kept across calls: the volume checks it at each call's start and forgets it when the
// folder the drive names is another one or is gone.
#pragma once
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dos/host_index.hpp"
#include "dos/volume.hpp"

namespace kaplore::dos {

// Where a name lands: its directory, and its host entry (or dir / NAME when missing).
struct HostPlace {
    std::string root, dir, host;
    bool exists = false;
    struct stat st {};       // what host leads to, when it exists
    struct stat dir_st {};   // what dir was found to be
    bool dir_st_now = true;  // dir_st was taken in this call

    // The stamp of dir when this call took it.
    std::optional<DirStamp> dir_stamp_now() const {
        return dir_st_now ? std::optional<DirStamp>(stamp_of(dir_st)) : std::nullopt;
    }
    // Back to what nothing found yet is; the text keeps its buffers.
    void forget() {
        exists = false;
        st = {};
        dir_st = {};
        dir_st_now = true;
    }
};

// The drive's folder as last checked.
struct HostRoot {
    std::string path;  // canonical
    struct stat st {};  // as the last check found it
    bool direct = false;  // the drive's folder is named as it is, without links
};

// A walk down a DirPath: the host directory it ended at.
struct HostWalk {
    std::string host;
    struct stat st {};  // what host was found to be
};

class HostLookupCache {
public:
    // The state of the call under way, reset when the next one begins.
    struct Call {
        uint64_t number = 0;
        bool root_unchecked = false;  // this call has not looked at the root yet
        bool gone = false;            // the last look found the root gone
    };

    // A new DOS call: nothing found in the last one is answered again.
    void begin_call();
    // The volume changed the host: nothing found before is answered again.
    void changed();
    Call& call() { return call_; }
    const Call& call() const { return call_; }

    // The place this call found for `name` in `dir`, or null.
    const HostPlace* found(const DirPath& dir, std::string_view name) const;
    // A record for a new look (the older of the two kept goes), emptied; keep() keeps it.
    HostPlace& start_look();
    const HostPlace* keep(const DirPath& dir, std::string_view name);

    // The walk this call made down `dir`, or null.
    const HostWalk* walked(const DirPath& dir) const;
    void keep_walk(const DirPath& dir, const std::string& host, const struct stat& st);

    const HostRoot* root() const { return root_ ? &*root_ : nullptr; }
    HostRoot* root() { return root_ ? &*root_ : nullptr; }
    HostRoot& keep_root(HostRoot root) { return *(root_ = std::move(root)); }
    void forget_root() { root_.reset(); }

private:
    // The records are kept when they go out of use, so that their text is written over
    // instead of allocated again for every call.
    struct Found {
        bool kept = false;
        uint64_t call = 0;
        DirPath dir;
        std::string name;
        HostPlace place;
    };
    struct Walked {
        bool kept = false;
        uint64_t call = 0;
        DirPath dir;
        HostWalk walk;
    };

    Call call_;
    std::array<Found, 2> found_;
    Walked walked_;
    std::optional<HostRoot> root_;
};

}  // namespace kaplore::dos
