// Finding the distribution sets in a collection: folder trees holding disk folders, disk images
// (plain or compressed) and archives of whole sets. A disk is known by its DISK.ID; the disks
// lying loose in one folder are grouped into sets by product and version, each set's disks in
// label order. An archive holding several disks is one set. Anything else (a foreign zip, a
// folder of other files) is passed over.
//
// The walk is lazy and in a fixed order (the roots in turn, each tree depth first, names in
// natural order), so two machines walking the same collection number its sets alike. What it
// holds is the names of the folders still to visit, never the sets found before.
#pragma once
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kaplib {

struct FoundSet {
    std::size_t number = 0;          // from 0, in walk order
    std::string where;               // the folder the disks lie in, the lone disk, or the archive
    std::vector<std::string> disks;  // the sources that open it, in label order
};

class CollectionWalk {
public:
    // `helpers` threads read the folders next in turn ahead of the walk (0: none), so the walk
    // waits less on the file system; the sets and their order are the same.
    explicit CollectionWalk(std::vector<std::string> roots, unsigned helpers = 0);
    ~CollectionWalk();
    CollectionWalk(const CollectionWalk&) = delete;
    CollectionWalk& operator=(const CollectionWalk&) = delete;

    // The next set; a root that is neither a folder nor a file is a usage failure.
    bool next(FoundSet& set);

    struct LooseDisk;
    struct FolderScan;

private:
    struct Pending;
    class ReadAhead;
    void start_root(const std::string& root);
    void take(FolderScan scan, const std::string& where);
    void group(const std::string& where, std::vector<LooseDisk>& loose);

    std::vector<std::string> roots_;
    std::size_t next_root_ = 0;
    std::vector<Pending> to_visit_;  // a stack; the next folder on top
    std::deque<FoundSet> found_;
    std::size_t count_ = 0;
    std::unique_ptr<ReadAhead> read_ahead_;
};

// "K/N": the sets of shard K (from 1) of N are those numbered K-1, K-1+N, K-1+2N, ...
struct Shard {
    std::size_t index = 0, count = 1;
    bool takes(std::size_t number) const { return number % count == index; }
};
// Parses "K/N" (1 <= K <= N); a usage failure otherwise.
Shard parse_shard(const std::string& text);

}  // namespace kaplib
