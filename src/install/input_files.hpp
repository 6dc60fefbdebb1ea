// What the engine reads from: the input the driver leaves open between copies, the split file
// being decompressed with the fragment it reads now, and in immediate mode the disk in the
// drive whose block is being read.
#pragma once
#include <cstdint>

#include "mem/allocator.hpp"
#include "script/plan.hpp"

namespace kaplore::install {

// The input file left open from one copy to the next (a library, for its members), and the
// library container whose members the driver reads.
class DriverInput {
public:
    int handle() const { return handle_; }
    void use(int fd) { handle_ = fd; }
    void forget() { handle_ = -1; }

    script::FileEntry* library() const { return library_; }
    // `library`'s members are read now; null once they are done.
    void read_members_of(script::FileEntry* library) { library_ = library; }

private:
    int handle_ = -1;
    script::FileEntry* library_ = nullptr;
};

// The file being decompressed, read fragment by fragment: each later fragment must be the
// next one in number.
class SplitFile {
public:
    // `entry` is decompressed from `handle`, on `disk` (null: the disk its input was opened
    // from); its first fragment is read.
    void begin(script::FileEntry& entry, int handle, script::DiskDef* disk);
    // The disk of the input opened last.
    void read_from(script::DiskDef* disk) { disk_ = disk; }
    script::DiskDef* disk() const { return disk_; }
    // The name of the entry, for a message ("" before the first).
    const char* entry_name() const { return entry_ ? entry_->name.c_str() : ""; }

    // The handle of the fragment being read, -1 once it is closed.
    int handle() const { return handle_; }
    void fragment_opened(int fd) { handle_ = fd; }
    void fragment_closed() { handle_ = -1; }
    // The number the next fragment must have; asked once for each.
    int next_fragment_number() { return ++fragment_; }

    // Immediate mode: the work entry a continuation's header is read into.
    script::FileEntry& join_entry(mem::Allocator& mem);

private:
    script::DiskDef* disk_ = nullptr;
    script::FileEntry* entry_ = nullptr;
    int handle_ = -1;
    int fragment_ = 1;  // the fragment read last
    script::EntryPtr join_entry_;
};

// The disk block being read, as the engine sees it: whether it is that of the disk in the
// drive (immediate mode: its files are installed as they are read) and the library open in it.
// In immediate mode the library's file stays open while its members are read, and a walk of
// it goes on from where the last one stopped.
class BlockInput {
public:
    bool immediate() const { return immediate_; }
    void enter_immediate() { immediate_ = true; }
    void leave_immediate() { immediate_ = false; }
    // A new disk block starts: not known to be in the drive, no library open in it.
    void next_block();

    // @BEGINLIB and @ENDLIB of the block.
    void library_begun(const script::FileEntry& library) { library_ = &library; }
    void library_ended() { library_ = nullptr; }
    // The library open in the block, null when none.
    const script::FileEntry* library() const { return library_; }

    // Immediate mode: the library's file, -1 when it is not open (closed at @ENDLIB, or as the
    // fragment of a split file that went on to another disk).
    int library_handle() const { return library_handle_; }
    void library_opened(int handle) { library_handle_ = handle; }
    void library_closed() { library_handle_ = -1; }
    // Where the next walk of the library starts.
    uint32_t library_position() const { return library_position_; }
    void walked_to(uint32_t position) { library_position_ = position; }

private:
    bool immediate_ = false;
    const script::FileEntry* library_ = nullptr;
    int library_handle_ = -1;
    uint32_t library_position_ = 0;
};

}  // namespace kaplore::install
