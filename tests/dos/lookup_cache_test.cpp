// The host volume's looks kept for one DOS call: answered again within the call, never across
// begin_call() or after a change; and, through a host volume, a host change made between two
// calls seen in the second.
#include <sys/stat.h>

#include <memory>

#include "dos/host_lookup_cache.hpp"
#include "dos_fixture.hpp"

namespace kaplore::dos::testing {
namespace {

const HostPlace* look(HostLookupCache& cache, const DirPath& dir, std::string_view name, const std::string& host) {
    HostPlace& place = cache.start_look();
    place.host = host;
    place.exists = true;
    return cache.keep(dir, name);
}

TEST(LookupCache, APlaceServesTheRestOfItsCallOnly) {
    HostLookupCache cache;
    cache.begin_call();
    look(cache, {"APP"}, "A.TXT", "/c/APP/A.TXT");
    auto* kept = cache.found({"APP"}, "A.TXT");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->host, "/c/APP/A.TXT");
    EXPECT_EQ(cache.found({"APP"}, "B.TXT"), nullptr);  // another name
    EXPECT_EQ(cache.found({}, "A.TXT"), nullptr);       // another directory
    EXPECT_EQ(cache.found({"APP", "SUB"}, "A.TXT"), nullptr);

    cache.begin_call();
    EXPECT_EQ(cache.found({"APP"}, "A.TXT"), nullptr);

    look(cache, {"APP"}, "A.TXT", "/c/APP/A.TXT");
    cache.changed();
    EXPECT_EQ(cache.found({"APP"}, "A.TXT"), nullptr);
}

TEST(LookupCache, KeepsTheLatestTwoPlacesAndStartsEachLookEmpty) {
    HostLookupCache cache;
    cache.begin_call();
    look(cache, {}, "A", "/c/A");
    look(cache, {}, "B", "/c/B");  // a rename's two names
    EXPECT_NE(cache.found({}, "A"), nullptr);
    EXPECT_NE(cache.found({}, "B"), nullptr);
    HostPlace& third = cache.start_look();  // the oldest record is taken
    EXPECT_FALSE(third.exists);
    EXPECT_EQ(cache.found({}, "A"), nullptr);
    EXPECT_NE(cache.found({}, "B"), nullptr);
    cache.keep({}, "C");
    EXPECT_NE(cache.found({}, "C"), nullptr);
}

TEST(LookupCache, AWalkServesItsCallAndTheRootOutlivesCallsAndChanges) {
    HostLookupCache cache;
    cache.begin_call();
    struct stat st {};
    st.st_ino = 42;
    cache.keep_walk({"APP", "SUB"}, "/c/APP/SUB", st);
    ASSERT_NE(cache.walked({"APP", "SUB"}), nullptr);
    EXPECT_EQ(cache.walked({"APP", "SUB"})->st.st_ino, 42u);
    EXPECT_EQ(cache.walked({"APP"}), nullptr);
    cache.changed();
    EXPECT_EQ(cache.walked({"APP", "SUB"}), nullptr);
    cache.keep_walk({"APP"}, "/c/APP", st);
    cache.begin_call();
    EXPECT_EQ(cache.walked({"APP"}), nullptr);

    cache.keep_root(HostRoot{"/c", {}, true});
    cache.call().root_unchecked = true;
    cache.call().gone = true;
    cache.begin_call();
    cache.changed();
    ASSERT_NE(cache.root(), nullptr);
    EXPECT_EQ(cache.root()->path, "/c");
    EXPECT_FALSE(cache.call().root_unchecked);  // call state starts afresh
    EXPECT_FALSE(cache.call().gone);
    cache.forget_root();
    EXPECT_EQ(cache.root(), nullptr);
}

class HostVolumeCalls : public DosTest {};

// The contract the drive table keeps: a host program's change between two DOS calls is seen
// in the second; within one call the first look stands; the volume's own change shows at once.
TEST_F(HostVolumeCalls, WhatAHostProgramChangesShowsFromTheNextCall) {
    put("c/APP/KEEP.TXT", "keep");
    auto volume = host_volume(host("c").string());
    auto exists = [&](std::string_view name) {
        Lookup found;
        EXPECT_EQ(volume->lookup({"APP"}, name, found), ok);
        return found.entry.has_value();
    };
    volume->begin_call();
    ASSERT_TRUE(volume->ready_for_lookup());
    EXPECT_FALSE(exists("LATE.TXT"));
    put("c/APP/LATE.TXT", "late");
    EXPECT_FALSE(exists("LATE.TXT"));  // the same call: its look stands
    volume->begin_call();
    ASSERT_TRUE(volume->ready_for_lookup());
    EXPECT_TRUE(exists("LATE.TXT"));

    EXPECT_TRUE(exists("KEEP.TXT"));
    EXPECT_EQ(volume->remove({"APP"}, "KEEP.TXT"), ok);  // its own change, within the call
    EXPECT_FALSE(exists("KEEP.TXT"));
}

}  // namespace
}  // namespace kaplore::dos::testing
