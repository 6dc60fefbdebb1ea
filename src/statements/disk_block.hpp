// The disk block: @DEFINEDISK ... @ENDDISK, one distribution disk of the plan with its label,
// its libraries and its file entries. In immediate mode the entries of the disk that is in
// the drive are installed while they are read.
#pragma once

#include "install/continuation.hpp"
#include "script/plan.hpp"

namespace kaplore::run {
class Run;
}

namespace kaplore::statements {

using script::EntryPtr;

void disk_block(script::Cursor& at);
// Immediate mode, a split file continuing: reads on through the following disk blocks up to
// the first @FILE inside a library of a disk that is in the drive; the library's handle goes to
// `handle`. Returns that entry (null at the end of the script).
EntryPtr continue_disk_block(script::Cursor& at, int& handle);

// The disk block being read: its disk, whether its @LABEL has come, and where its entries
// link: after the entry linked last, or into the open library as its first member. In
// immediate mode the open library stays out of the plan unless a file kept for later (met
// while a split file waits for its next part) joins it.
class BlockState {
public:
    // A new block: nothing linked, no label; a library held out of the plan is released.
    void restart() { *this = BlockState{}; }
    void set_disk(script::DiskDef* disk) { disk_ = disk; }
    script::DiskDef* disk() const { return disk_; }
    // The block's disk left the plan.
    void drop_disk() { disk_ = nullptr; }

    bool label_missing() const { return label_missing_; }
    void label_read() { label_missing_ = false; }

    void link(EntryPtr entry);
    // @BEGINLIB: the library joins the plan, and its members follow into it.
    void begin_library(EntryPtr library);
    // Immediate mode's @BEGINLIB: the library is open, out of the plan.
    void hold_library(EntryPtr library);
    // A file kept for later goes into the open library: the held library joins the plan first.
    void join_held_library();
    // @ENDLIB; in immediate mode a library that did not join the plan is released.
    void end_library(bool immediate);
    script::FileEntry* library() const { return library_; }

private:
    script::DiskDef* disk_ = nullptr;
    script::FileEntry* previous_ = nullptr;
    script::FileEntry* library_ = nullptr;  // the open library container
    EntryPtr held_library_;                 // immediate mode: the open library while not in the plan
    bool first_member_ = false;             // the next entry is the library's first member
    bool library_linked_ = false;           // immediate mode: the open library joined the plan
    bool label_missing_ = true;
};

// The disk blocks' reading state for one run, and continue_disk_block as the split-file
// reader asks for it: the engine holds it (wired at start).
class DiskBlockReader final : public install::DiskBlockContinuation {
public:
    EntryPtr continue_disk_block(script::Cursor& at, int& handle) override {
        return statements::continue_disk_block(at, handle);
    }

    BlockState& block() { return block_; }
    // Between @BEGINLIB and @ENDLIB; a jump out of the block leaves it so.
    bool in_library() const { return in_library_; }
    void enter_library() { in_library_ = true; }
    void leave_library() { in_library_ = false; }
    // The output-disk label of the entry dropped last, for the next entry's @OUT line; taken once.
    void carry_label(const char* label) { carried_label_ = label; }
    const char* take_carried_label();

private:
    BlockState block_;
    bool in_library_ = false;
    const char* carried_label_ = nullptr;
};

// The run's disk block reader.
DiskBlockReader& disk_block_reader(run::Run& run);

}  // namespace kaplore::statements
