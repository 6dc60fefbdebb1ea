// Expanding the sub-files of libraries with the engine, every check made on the way.
#pragma once
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common.hpp"
#include "press/press.hpp"

namespace kaplib {

// One stored piece of a file: a whole sub-file, or one fragment of a split file.
struct Piece {
    const Library* library;
    const Subfile* member;
};

// A file as found in a set of libraries: its pieces in order.
struct FileInSet {
    std::vector<Piece> pieces;
    std::string problem;  // a split file whose fragments are missing or out of order
    const kaplore::install::SubfileHeader& header() const { return pieces.front().member->header; }
};

// The files of a disk set's libraries in order, split files joined across libraries. A
// library's leading continuation fragment without its start (a library given alone) is
// reported in `skipped`.
std::vector<FileInSet> files_in_set(const std::vector<Library>& libraries, std::vector<std::string>& skipped);

class Expander {
public:
    Expander();
    // Expands `file` into `out`; returns "" or the reason it is damaged.
    std::string expand(const FileInSet& file, Bytes& out);

private:
    std::ostringstream console_;
    kaplore::press::Engine engine_;
};

}  // namespace kaplib
