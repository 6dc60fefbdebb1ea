#include "script/drives.hpp"

#include "run/run.hpp"
#include "script/interpreter.hpp"

namespace kaplore::script {

using namespace kaplore::vars;  // the variable table and its records, on the floor below

namespace {

script::DriveQueries& queries(run::Run& run) { return *run.interp->drives; }

}  // namespace

// The range test must come first, since the table ends the run on an index outside 0..25.
bool drive_available(run::Run& run, int index) { return index >= 0 && index < 26 && queries(run).table_present(index); }

int drive_removable(run::Run& run, int index) {
    if (!drive_available(run, index)) return -1;
    return queries(run).table_removable(index);
}

bool drive_remote(run::Run& run, int index) { return drive_available(run, index) && queries(run).table_network(index); }

}  // namespace kaplore::script
