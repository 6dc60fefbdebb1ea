// What the language core needs to know about drives. The drive table, on the engines' floor
// above, answers through DriveQueries, which the run hands the interpreter at start.
#pragma once

namespace kaplore::run {
class Run;
}

namespace kaplore::script {

class DriveQueries {
public:
    virtual ~DriveQueries() = default;
    // Drive index 0 = A:. Whether the table knows the drive as present; an index outside
    // 0..25 ends the run through the table's range check.
    virtual bool table_present(int index) = 0;
    // 1 removable, 0 fixed, -1 network or unknown; only asked of a present drive.
    virtual int table_removable(int index) = 0;
    virtual bool table_network(int index) = 0;
    // Forgets every drive's output-disk labels (a new script starts).
    virtual void forget_labels() = 0;
};

}  // namespace kaplore::script

namespace kaplore::script {

// Drive index 0 = A:. Whether the drive is present.
bool drive_available(run::Run& run, int index);
// 1 removable, 0 fixed, -1 network, absent or unknown.
int drive_removable(run::Run& run, int index);
// Whether the drive is a network drive.
bool drive_remote(run::Run& run, int index);

}  // namespace kaplore::script
