// The disks a command line names: library files, disk folders, disk images (plain or zipped),
// and folders or archives holding a whole set (DISK1, DISK2, ... in natural order). A disk
// stands for the libraries on it in name order; images are read through the machine's volumes.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "expand.hpp"
#include "library_file.hpp"

namespace kaplib {

// The three lines of a disk's DISK.ID.
struct DiskId {
    std::string product, version, label;
};

struct SetDisk {
    std::string name;                    // as shown: the folder, image or library file
    std::optional<DiskId> id;            // when the disk has a DISK.ID
    std::vector<std::size_t> libraries;  // indexes into SourceSet::libraries
};

struct SourceSet {
    std::vector<SetDisk> disks;
    std::vector<Library> libraries;    // of every disk, in set order
    std::vector<std::size_t> disk_of;  // the disk index of each library
    bool plain = true;                 // only library files were named
    std::vector<std::string> unread;   // files of an image that could not be read, one line each

    // The disk numbers (from 1) a file's pieces lie on, each once.
    std::vector<unsigned> disks_of(const FileInSet& file) const;
};

// Opens every source in order; a source that is none of the kinds above is a usage failure, and
// so is a set without a library when `need_library`.
SourceSet open_sources(const std::vector<std::string>& sources, bool need_library = true);

// "1", "1-3" or "1,3": disk numbers as listings show them.
std::string disk_span(const std::vector<unsigned>& disks);

}  // namespace kaplib
