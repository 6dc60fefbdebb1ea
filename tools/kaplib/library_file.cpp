/*
 * Gives the bytes of a library through one read call, whether they lie in a host file, in memory
 * or behind a LibrarySource, and walks the sub-files on top of it. Each header tells where its
 * data ends, and the next header is read from there, so the walk stops at the first header it
 * cannot accept and keeps the reason. A sub-file whose name alone is refused has usable lengths
 * and is passed over instead. A walk keeps a pointer to its Library, which must outlive it.
 */
#include "library_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "codepage.hpp"
#include "common.hpp"

namespace kaplib {

using namespace kaplore;

// Held through a shared_ptr: copies of a Library share one descriptor, and the last of them closes
// it.
struct Library::Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

Library::Library(const DosNames& names, const fs::path& path) : names_(&names), path_(path) {
    // O_NONBLOCK: a FIFO standing where a library is expected must not hang the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Saved first, since building the message may change errno.
        int error = errno;
        throw Failure(exit_usage, printable(path.string()) +
                                      (error == ENOENT ? ": does not exist" : ": cannot open: ") +
                                      (error == ENOENT ? "" : std::strerror(error)));
    }
    // Owned before the checks below, so that a throw from them still closes the descriptor.
    fd_.reset(new Descriptor{fd});
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw Failure(exit_usage, printable(path.string()) + ": not a regular file");
    size_ = uint64_t(st.st_size);
}

Library::Library(const DosNames& names, const fs::path& shown, std::vector<uint8_t> bytes)
    : names_(&names),
      path_(shown),
      bytes_(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))),
      size_(bytes_->size()) {}

Library::Library(const DosNames& names, const fs::path& shown, std::shared_ptr<const LibrarySource> source)
    : names_(&names), path_(shown), source_(std::move(source)), size_(source_->size()) {}

// pread is given its offset and moves no shared file position, so copies sharing the descriptor do
// not disturb each other's reads.
std::size_t Library::read(uint64_t offset, void* buffer, std::size_t count) const {
    if (source_) return source_->read(offset, buffer, count);
    if (bytes_) {
        if (offset >= size_) return 0;
        std::size_t got = std::size_t(std::min<uint64_t>(count, size_ - offset));
        std::memcpy(buffer, bytes_->data() + offset, got);
        return got;
    }
    auto* p = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = ::pread(fd_->fd, p + got, count - got, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure(exit_damaged, printable(path_.string()) + ": read error: " + std::strerror(errno));
        if (n == 0) break;
        got += std::size_t(n);
    }
    return got;
}

bool LibraryWalk::read_at(uint64_t at, Subfile& s) {
    if (library_->size() == 0) {
        damage_ = "Library file has a length of 0";
        return false;
    }
    uint8_t bytes[format::subfile_header_size];
    std::size_t have = library_->read(at, bytes, sizeof bytes);
    s = Subfile{};
    s.header_offset = at;
    auto problem = format::decode_subfile_header({bytes, have}, s.header);
    if (problem != format::HeaderProblem::none) {
        std::string text = format::header_problem_text(problem, have > 2 ? bytes[2] : 0);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        damage_ = "offset " + std::to_string(at) + ": " + text;
        return false;
    }
    std::string name = library_->names().host_name(s.header.name);
    if (!s.header.known_technique()) {
        damage_ = name + ": unknown compression technique " + std::to_string(s.header.technique);
        return false;
    }
    std::string dos = s.header.name;
    // "README." is checked as "README"; the header keeps the name as it was read.
    if (!dos.empty() && dos.back() == '.') dos.pop_back();
    if (!library_->names().valid_dos_name(dos))
        s.refused = "offset " + std::to_string(at) + ": sub-file name \"" + name + "\" is not a DOS 8.3 name";
    s.data_offset = at + format::subfile_header_size;
    // With 1000 bytes in the library and the data starting at 900, a stored size of 150 stops the
    // walk with "100 of 150 bytes".
    if (s.header.stored_size > library_->size() - s.data_offset) {
        damage_ = name + ": data cut short (" + std::to_string(library_->size() - s.data_offset) + " of " +
                  std::to_string(s.header.stored_size) + " bytes)";
        return false;
    }
    return true;
}

bool LibraryWalk::next(Subfile& s) {
    // Stands before the test of `ended_`, so a last sub-file that was read ahead is still given
    // out.
    if (ahead_) {
        s = *ahead_;
        ahead_.reset();
        return true;
    }
    for (;;) {
        if (ended_) return false;
        if (!read_at(offset_, s)) {
            ended_ = true;
            return false;
        }
        offset_ = s.end();
        // A member ending exactly at the library's size ends the walk here; going on would read no
        // bytes and report damage after a sound last member.
        ended_ = offset_ >= library_->size();
        if (s.refused.empty()) return true;
        refused_.push_back(s.refused);  // the other members are still there
    }
}

bool LibraryWalk::has_next() {
    if (ahead_) return true;
    Subfile s;
    if (!next(s)) return false;
    ahead_ = s;
    return true;
}

}  // namespace kaplib
