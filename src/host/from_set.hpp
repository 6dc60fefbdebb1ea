// The shortcut for the common case: --from SET puts a distribution as users hold it into
// floppy drive A: (its disks in natural order, each found by its label), --to TARGET makes a
// folder or a hard-disk image drive C:. And a hint for the habit of naming the set as an
// argument (`kaplore set.zip`), which reaches DOS as a word of its command line.
#pragma once
#include <string>
#include <vector>

#include "dos/config.hpp"

namespace kaplore::host {

// SET: a folder of disk folders or disk images, a folder holding the script or a DISK.ID, a
// disk image, an archive of images, or a comma-separated list of these. Throws OptionError.
void apply_from(const std::string& set, dos::MachineConfig& config);
// TARGET: an existing file is a hard-disk image; anything else a folder, made when missing.
void apply_to(const std::string& target, dos::MachineConfig& config);

// One line suggesting --from when a DOS word names a file or folder of the host; else empty.
std::string from_hint(const std::vector<std::string>& dos_words);

}  // namespace kaplore::host
