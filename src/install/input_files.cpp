#include "install/input_files.hpp"

namespace kaplore::install {

void SplitFile::begin(script::FileEntry& entry, int handle, script::DiskDef* disk) {
    entry_ = &entry;
    handle_ = handle;
    if (disk) disk_ = disk;
    fragment_ = 1;
}

script::FileEntry& SplitFile::join_entry(mem::Allocator& mem) {
    if (!join_entry_) join_entry_ = script::new_entry(mem, "join");
    return *join_entry_;
}

void BlockInput::next_block() {
    immediate_ = false;
    library_ = nullptr;
}

}  // namespace kaplore::install
