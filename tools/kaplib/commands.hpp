// The subcommands of kaplib and their options.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dates.hpp"
#include "format/encoder.hpp"

namespace kaplib {

class DosNames;

struct PackOptions {
    std::string library;
    std::vector<std::string> files;
    bool store = false;
    Timestamps timestamps = Timestamps::local;
    int level = kaplore::format::default_level;
};

struct ListOptions {
    std::string library;
    std::vector<std::string> next;  // the following disks of a set
    std::vector<std::string> patterns;
    bool json = false;
    bool quiet = false;
};

struct ExtractOptions {
    std::string library;
    std::vector<std::string> next;  // libraries of the following disks, for split files
    std::vector<std::string> patterns;
    std::string directory = ".";
    bool to_stdout = false;
    bool keep_old = false;  // an entry standing at a file's name is kept
    bool test_only = false;
    bool verbose = false;
    bool json = false;   // test only
    bool quiet = false;  // test only
    Timestamps timestamps = Timestamps::local;
};

// The JSON document of list --json or test --json for a command that failed with `error`: the
// one begun, closed with it among its errors, or else one with no members.
void json_failure(const std::string& library, const std::string& error);

struct InfoOptions {
    std::string source;
    std::vector<std::string> next;
};

struct DisksOptions {
    std::string out;
    uint64_t capacity = 1457664;
    uint64_t cluster = 512;
    uint64_t reserve_first = 0;
    std::string product, version;
    std::string label_prefix = "Disk ";
    std::string library = "FILES.LIB";
    std::string script;
    bool sizes = true;
    bool image = false;  // each disk a floppy image DISKn.IMG instead of a folder
    std::vector<std::string> files;
    Timestamps timestamps = Timestamps::local;
    // The smallest output by default: a disk set's size is counted in disks, and the sets made
    // so far had the sizes of the best level.
    int level = kaplore::format::max_level;
};

struct FormatOptions {
    std::string image;
    std::string size;  // a floppy's ("1.44M") or a hard disk's ("32M")
    std::string label;
};
extern const char* const format_size_help;
// The sets of a collection to read: the roots to walk, the threads (0: the cores), a shard.
struct CollectionOptions {
    std::vector<std::string> roots;
    unsigned jobs = 0;
    std::string shard = "1/1";
};

struct DatOptions {
    CollectionOptions from;
    std::string out;
    std::string name;    // of the DAT; the output's file name without .dat when empty
    bool files = false;  // a second game per set: its installed files
};

struct VerifyOptions {
    std::string dat;
    CollectionOptions from;
    bool json = false;
};

// The commands that read or write DOS names take the run's (--codepage).
int pack_command(const DosNames& dos_names, const PackOptions& options);
int format_command(const FormatOptions& options);
int list_command(const DosNames& dos_names, const ListOptions& options);
int extract_command(const DosNames& dos_names, const ExtractOptions& options);
int disks_command(const DosNames& dos_names, const DisksOptions& options);
int info_command(const DosNames& dos_names, const InfoOptions& options);
int catalog_command(const DosNames& dos_names, const CollectionOptions& options);
int dat_command(const DosNames& dos_names, const DatOptions& options);
int verify_command(const DosNames& dos_names, const VerifyOptions& options);

// "kaplib VERSION (REVISION)".
std::string version_text();

}  // namespace kaplib
