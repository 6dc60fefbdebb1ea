// A library file opened for reading. Its sub-files are walked one header at a time and their
// data is read where it lies, so what is held in memory does not grow with the file's size.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/library.hpp"

namespace kaplib {

class DosNames;

// One sub-file as found in a library file.
struct Subfile {
    kaplore::format::SubfileHeader header;
    uint64_t header_offset = 0;
    uint64_t data_offset = 0;
    uint64_t end() const { return data_offset + header.stored_size; }
    std::string refused;  // why the name cannot be used, for a sub-file the walk passes over
};

// The bytes of a library that is no host file of its own (a file inside a disk image), read
// where they lie. read() gives fewer than `count` bytes only at the end; it throws Failure on
// an error of the medium.
class LibrarySource {
public:
    virtual ~LibrarySource() = default;
    virtual uint64_t size() const = 0;
    virtual std::size_t read(uint64_t offset, void* buffer, std::size_t count) const = 0;
};

class Library {
public:
    // Opens a regular file; anything else is a usage failure. Its members' names are read as
    // `names` reads them.
    Library(const DosNames& names, const std::filesystem::path& path);
    // A library read from a disk image: its bytes, shown as `shown` ("DISK1.IMG/FILES.LIB").
    Library(const DosNames& names, const std::filesystem::path& shown, std::vector<uint8_t> bytes);
    // A library read where it lies on a medium, shown as `shown`.
    Library(const DosNames& names, const std::filesystem::path& shown, std::shared_ptr<const LibrarySource> source);
    const std::filesystem::path& path() const { return path_; }
    const DosNames& names() const { return *names_; }
    uint64_t size() const { return size_; }
    // Reads up to `count` bytes at `offset` (fewer only at the end of the file); throws on an
    // error of the host.
    std::size_t read(uint64_t offset, void* buffer, std::size_t count) const;

private:
    struct Descriptor;
    const DosNames* names_;
    std::filesystem::path path_;
    std::shared_ptr<Descriptor> fd_;
    std::shared_ptr<const std::vector<uint8_t>> bytes_;  // instead of fd_ for a library from an archive
    std::shared_ptr<const LibrarySource> source_;        // instead of fd_ for a library on an image
    uint64_t size_ = 0;
};

// The sub-files of one library in order. The walk stops at the end of the file or at the first
// damaged header; then `damage` says why.
class LibraryWalk {
public:
    explicit LibraryWalk(const Library& library) : library_(&library) {}
    bool next(Subfile& subfile);
    // True when another sub-file follows the one `next` gave last (reads its header ahead).
    bool has_next();
    // Gives `subfile` back: the next call of `next` returns it again.
    void unread(const Subfile& subfile) { ahead_ = subfile; }
    const std::string& damage() const { return damage_; }
    // Sub-files passed over since the last call, their names refused (why, for each).
    std::vector<std::string> take_refused() { return std::move(refused_); }
    const Library& library() const { return *library_; }

private:
    bool read_at(uint64_t offset, Subfile& subfile);

    const Library* library_;
    uint64_t offset_ = 0;
    bool ended_ = false;
    std::optional<Subfile> ahead_;
    std::string damage_;
    std::vector<std::string> refused_;
};

}  // namespace kaplib
