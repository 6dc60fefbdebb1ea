// A FAT12, FAT16 or FAT32 volume in a disk image, read and written. Long-file-name entries are
// skipped on reading and never written; deleted entries are ignored. A volume whose mount-time
// check finds loops, cross-links or chains that disagree with their files reads what is sound
// and refuses every write ("General failure"), so a damaged image is never made worse.
#pragma once
#include <memory>
#include <string>

#include "dos/image_store.hpp"
#include "dos/volume.hpp"

namespace kaplore::dos {

// Null, with the reason in `problem`, when the image holds no FAT volume (`partition`: as
// find_fat_volume counts them).
std::unique_ptr<Volume> fat_volume(std::unique_ptr<ImageStore> image, std::string& problem, int partition = 0);

}  // namespace kaplore::dos
