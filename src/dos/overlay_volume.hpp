// A volume that keeps every change in memory over another one: reads go to the base until an
// entry is changed; creates, writes, renames, removals, new and removed directories, attributes
// and times live in the overlay, and lookup and list show the merged view. Nothing reaches the
// base: commit() writes nothing, and host_path() names no host file for a changed entry. Plan
// listings (--list) run the whole installation on such volumes.
#pragma once
#include <memory>

#include "dos/volume.hpp"

namespace kaplore::dos {

std::unique_ptr<Volume> overlay_volume(std::unique_ptr<Volume> base);

}  // namespace kaplore::dos
