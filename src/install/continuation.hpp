// Immediate mode's split files: the disk in the drive is installed while its disk block is
// read, so where a split file continues is known only by reading the script on. The disk
// block statement, a floor above, does that reading; the split-file reader asks it here.
#pragma once

#include "script/cursor.hpp"
#include "script/plan.hpp"

namespace kaplore::install {

class DiskBlockContinuation {
public:
    virtual ~DiskBlockContinuation() = default;
    // Reads the script on from `at` through the following disk blocks to the first entry of a
    // library on a disk in the drive; the library's handle goes to `handle`. Returns that
    // entry, null at the end of the script.
    virtual script::EntryPtr continue_disk_block(script::Cursor& at, int& handle) = 0;
};

}  // namespace kaplore::install
