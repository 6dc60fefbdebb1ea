// The disks a command line names: library files, disk folders, disk images (plain or zipped),
// and folders or archives holding a whole set (DISK1, DISK2, ... in natural order). A disk
// stands for the libraries on it in name order; images are read through the machine's volumes.
#pragma once
#include <cstddef>
#include <cstdint>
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

// Where a disk's bytes lie on the host.
enum class DiskKind {
    library,          // a library file named alone
    folder,           // a host directory (`host_path`)
    image,            // an image file (`host_path`; plain, or the one image of a compressed file)
    archived_image,   // image `member` of the archive `host_path`
    archived_folder,  // the files under folder `member` ("" for the top) of the archive `host_path`
};

struct SetDisk {
    std::string name;                    // as shown: the folder, image or library file
    std::optional<DiskId> id;            // when the disk has a DISK.ID
    std::vector<std::size_t> libraries;  // indexes into SourceSet::libraries
    DiskKind kind = DiskKind::library;
    std::string host_path, member;
    std::vector<std::string> root_files;         // the names in its root, upper-cased
    std::optional<std::vector<uint8_t>> script;  // its KAPLORE.DAT, when it has one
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

// Opens every source in order, its names read as `dos_names` reads them; a source that is none
// of the kinds above is a usage failure, and so is a set without a library when `need_library`.
SourceSet open_sources(const DosNames& dos_names, const std::vector<std::string>& sources, bool need_library = true);
// The same, but a source that cannot be read is left out and named in `unreadable`: one bad
// disk of a collection does not hide the others.
struct UnreadableSource {
    std::string source, why;
};
SourceSet open_readable_sources(const DosNames& dos_names, const std::vector<std::string>& sources,
                                std::vector<UnreadableSource>& unreadable);

// DISK.ID's three lines; lines past the file's end are empty.
DiskId parse_disk_id(const std::vector<uint8_t>& bytes);

// What is wrong with a set's sequence of disks: a number missing (from the number that ends a
// label, else a disk's name) or a label given twice.
struct SequenceProblem {
    enum class Kind { missing_disk, label_twice } kind;
    unsigned disk = 0;  // the missing number
    std::string label;  // the label given twice
    std::string text;
};
std::vector<SequenceProblem> sequence_problems(const SourceSet& set);

// The number at the end of a text ("Disk 12", "set/DISK12", "disk12.img"), if any.
std::optional<unsigned> trailing_number(std::string text);
// A disk's number in its set: from its label, else from its name.
std::optional<unsigned> disk_number(const SetDisk& disk);

// "DISK12", "disk12.img": the name of one disk of a set held in one folder.
bool disk_entry_name(const std::string& name);
std::string upper_ascii(std::string text);

// "1", "1-3" or "1,3": disk numbers as listings show them.
std::string disk_span(const std::vector<unsigned>& disks);

}  // namespace kaplib
