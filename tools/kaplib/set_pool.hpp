// The sets of a collection read by several threads at once and handed back in walk order.
// Only a small window of sets is in flight, so memory does not grow with the collection.
#pragma once
#include <functional>

#include "collection.hpp"
#include "commands.hpp"
#include "set_record.hpp"

namespace kaplib {

struct CollectionRun {
    const DosNames* dos_names = nullptr;  // the run's, for every set
    unsigned jobs = 1;                    // threads reading sets
    Shard shard;
    ReadSettings settings;
};

// The number of cores, for --jobs left out.
unsigned default_jobs();

// The run a command line asks for; a root that does not exist or a bad --shard is a usage failure.
CollectionRun collection_run(const DosNames& dos_names, const CollectionOptions& options, const ReadSettings& settings);

// Calls `take` on the calling thread for every set of the shard, in walk order.
void read_collection(CollectionWalk& walk, const CollectionRun& run, const std::function<void(SetRecord&)>& take);

}  // namespace kaplib
