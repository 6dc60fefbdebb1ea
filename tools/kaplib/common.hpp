// Shared pieces of the kaplib tool: errors with their exit codes, files, DOS dates, packing.
#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "dates.hpp"
#include "format/library.hpp"
#include "format/encoder.hpp"
#include "printable.hpp"

namespace kaplib {

class DosNames;

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr int exit_damaged = 1;
constexpr int exit_usage = 2;

// A failure to report in one line; `code` is the process exit code.
struct Failure : std::runtime_error {
    Failure(int code_, const std::string& text) : std::runtime_error(text), code(code_) {}
    int code;
};

Bytes read_file(const fs::path& path);
// A usage failure unless `path` names a regular file ("no such file", "not a regular file").
void require_regular_file(const fs::path& path);
// Writes through an exclusive temporary name in the same directory, renamed on success.
void write_file_atomically(const fs::path& path, const Bytes& data);
void write_text_file(const fs::path& path, const std::string& text);

// The DOS packed date and time of a file's modification time.
void dos_stamp(const fs::path& path, Timestamps mode, uint16_t& date, uint16_t& time);

class Library;

// The sub-file's name as given to the user: "LIB: NAME".
std::string where(const Library& library, const kaplore::format::SubfileHeader& member);

// A host file name (UTF-8) as a sub-file name: its last component in the code page, upper-cased;
// a name DOS would refuse throws.
std::string subfile_name(const DosNames& dos_names, const fs::path& file);

// A file ready for a library: its header and stored bytes (the lh5 stream framed, or the data
// itself when that is not larger), and on request the unframed stream, for cutting into fragments.
struct Packed {
    kaplore::format::SubfileHeader header;
    Bytes stored;
    Bytes stream;
};

struct PackSettings {
    bool store = false;  // never compress
    int level = kaplore::format::default_level;
    Timestamps timestamps = Timestamps::local;
    bool keep_stream = false;
    bool progress = false;  // a line per file packed on a terminal's standard error
};

Packed pack_data(const DosNames& dos_names, const std::string& name, const Bytes& data, uint16_t date, uint16_t time,
                 const PackSettings& how);

// pack_data for every file (named `names`), several at a time, results in the given order.
std::vector<Packed> pack_files(const DosNames& dos_names, const std::vector<std::string>& files,
                               const std::vector<std::string>& names, const PackSettings& how);

}  // namespace kaplib
