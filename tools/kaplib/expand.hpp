// Expanding the sub-files of libraries with the engine, every check made on the way. Data is
// streamed from the library to the caller's sink, so memory does not grow with a file's size.
#pragma once
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common.hpp"
#include "library_file.hpp"
#include "format/press.hpp"

namespace kaplib {

// One stored piece of a file: a whole sub-file, or one fragment of a split file.
struct Piece {
    const Library* library;
    Subfile member;
};

// A file as found in a set of libraries: its pieces in order.
struct FileInSet {
    std::vector<Piece> pieces;
    std::string problem;  // a split file whose fragments are missing or out of order
    const kaplore::format::SubfileHeader& header() const { return pieces.front().member.header; }
    uint64_t stored_size() const;
};

// The files of a disk set's libraries in order, split files joined across libraries, read one
// at a time. What is not a file (a library's damage, a leading continuation fragment without
// its start, as in a library given alone) is reported through `notes`.
class SetWalk {
public:
    explicit SetWalk(const std::vector<Library>& libraries) : libraries_(libraries) {}
    bool next(FileInSet& file, std::vector<std::string>& notes);
    bool damaged() const { return damaged_; }
    // Leading continuation fragments passed over (their files start on an earlier disk).
    std::size_t continuations() const { return continuations_; }
    // Damage that is no file's: a library's walk cut short, a refused name.
    std::size_t problems() const { return problems_; }

private:
    bool start_library(std::size_t index);
    void report_damage(std::vector<std::string>& notes);
    void report_refused(std::vector<std::string>& notes);
    void follow_fragments(FileInSet& file, std::vector<std::string>& notes);

    const std::vector<Library>& libraries_;
    std::size_t index_ = 0;
    std::unique_ptr<LibraryWalk> walk_;
    bool at_start_ = true;
    bool damaged_ = false;
    std::size_t continuations_ = 0, problems_ = 0;
};

// Receives the expanded bytes of a file, in order.
using Sink = std::function<void(const uint8_t* data, std::size_t count)>;

class Expander {
public:
    Expander();
    // Expands `file` into `sink`; returns "" or the reason it is damaged.
    std::string expand(const FileInSet& file, const Sink& sink);
    // The piece that held the damage the last expand reported.
    std::size_t damaged_piece() const { return damaged_piece_; }

private:
    std::string copy_stored(const FileInSet& file, const Sink& sink, uint16_t& crc);
    std::string decode(const FileInSet& file, const Sink& sink, std::vector<uint16_t>& stored_crcs);

    std::ostringstream console_;
    kaplore::format::Engine engine_;
    std::vector<uint8_t> buffer_;
    std::size_t damaged_piece_ = 0;
};

}  // namespace kaplib
