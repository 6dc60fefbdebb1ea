/*
 * Answers repeated lookups from two place records and one walk record, each good only while its
 * flag is set and its call number is the current one.
 */
#include "dos/host_lookup_cache.hpp"

#include <utility>

namespace kaplore::dos {

void HostLookupCache::begin_call() {
    ++call_.number;
    call_.root_unchecked = false;
    call_.gone = false;
}

void HostLookupCache::changed() {
    // The call number stays the same here, so the flags have to retire the records.
    for (auto& f : found_) f.kept = false;
    walked_.kept = false;
}

const HostPlace* HostLookupCache::found(const DirPath& dir, std::string_view name) const {
    for (auto& f : found_)
        if (f.kept && f.call == call_.number && f.name == name && f.dir == dir) return &f.place;
    return nullptr;
}

HostPlace& HostLookupCache::start_look() {
    std::swap(found_[0], found_[1]);  // the older record takes the new place
    Found& f = found_[0];
    // Stays unkept until keep(), so a look that fails halfway is never answered.
    f.kept = false;
    f.place.forget();
    return f.place;
}

// Marks whatever start_look() last handed out, so no other start_look() may come between the two.
const HostPlace* HostLookupCache::keep(const DirPath& dir, std::string_view name) {
    Found& f = found_[0];
    f.kept = true;
    f.call = call_.number;
    f.dir = dir;
    f.name.assign(name);
    return &f.place;
}

const HostWalk* HostLookupCache::walked(const DirPath& dir) const {
    if (walked_.kept && walked_.call == call_.number && walked_.dir == dir) return &walked_.walk;
    return nullptr;
}

void HostLookupCache::keep_walk(const DirPath& dir, const std::string& host, const struct stat& st) {
    walked_.kept = true;
    walked_.call = call_.number;
    walked_.dir = dir;
    walked_.walk.host = host;
    walked_.walk.st = st;
}

}  // namespace kaplore::dos
