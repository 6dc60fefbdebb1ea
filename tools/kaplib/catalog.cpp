// kaplib catalog: every set of a collection as one JSON object per line.
#include <iostream>

#include "commands.hpp"
#include "common.hpp"
#include "progress.hpp"
#include "set_pool.hpp"

namespace kaplib {

int catalog_command(const DosNames& dos_names, const CollectionOptions& o) {
    CollectionRun run = collection_run(dos_names, o, ReadSettings{});
    CollectionWalk walk(o.roots, run.jobs > 1 ? run.jobs : 0);
    Progress progress(true);
    bool problems = false;
    read_collection(walk, run, [&](SetRecord& record) {
        progress.clear();
        std::cout << json_line(set_json(record)) << '\n';
        problems = problems || !record.sound();
        progress.item(record.where);
    });
    progress.clear();
    std::cout << std::flush;
    return problems ? exit_damaged : 0;
}

}  // namespace kaplib
