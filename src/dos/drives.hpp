// The drive table: A: to Z:, their media, current directories, and the mapping of DOS paths to
// host paths. Every host path handed out lies inside the drive's mapped root: `..` stops at
// the root, and host symlinks that lead outside it are invisible.
//
// Host names: a host entry is visible to DOS when its name, upper-cased, is a valid 8.3 name
// (so "readme.txt" is README.TXT); other host names ("Long Name.text", UTF-8 names) are
// invisible. When two host names differ only in case, the upper-case one wins. Names created
// through DOS calls are upper-case on the host.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/config.hpp"
#include "dos/text.hpp"

namespace kaplore::dos {

namespace fs = std::filesystem;

// A DOS path made absolute: drive, directories from the root, final component.
struct DosPath {
    int drive = -1;                 // 0 = A:
    std::vector<std::string> dirs;  // upper-case 8.3 components from the root
    std::string name;               // final component; empty for the root itself
    std::string full() const;       // "C:\DIR\NAME", "C:\" for the root
};

enum class PathStatus : uint8_t {
    ok,
    invalid_drive,  // no such drive
    not_ready,      // floppy drive without a medium, or a root missing on the host
    bad_path,       // a directory component DOS refuses (error 3)
    bad_name,       // the final component DOS refuses (error 2)
};

// Where a DOS path lands on the host.
struct Located {
    DosPath dos;
    fs::path root;              // canonical host root of the drive
    fs::path dir;               // host directory that holds the final component
    fs::path host;              // the final component: its host entry, or dir / NAME when missing
    bool parent_found = false;  // every directory component exists
    bool exists = false;
    bool is_dir = false;
};

// One visible entry of a host directory.
struct HostEntry {
    std::string dos_name;
    fs::path host;
};

// True for an upper-case 8.3 name DOS accepts ("README.TXT", "A"); `wildcards` allows * and ?.
bool valid_83(std::string_view name, bool wildcards = false);
// The character device a final component names, whatever its extension and directory
// ("NUL", "CON.TXT", "C:\DIR\LPT1"), or empty.
std::string dos_device(std::string_view name);

class Drives {
public:
    struct Drive {
        DriveConfig config;
        std::vector<std::string> cwd;  // current directory, components from the root
        int64_t growth = 0;            // net bytes added since start (profile free figure)
    };

    explicit Drives(const std::array<DriveConfig, 26>& config);

    bool present(int drive) const;  // 0 = A:
    Drive& at(int drive) { return drives_[drive]; }
    const Drive& at(int drive) const { return drives_[drive]; }
    // Canonical host root: the hard or network root, or the inserted medium of a floppy.
    std::optional<fs::path> root(int drive) const;

    // Makes `text` absolute against the current drive and that drive's directory.
    PathStatus parse(std::string_view text, DosPath& out, bool wildcard_final = false) const;
    // Parses and finds the path on the host.
    PathStatus locate(std::string_view text, Located& out, bool wildcard_final = false) const;
    // The visible entries of a host directory, sorted by DOS name.
    std::vector<HostEntry> list(const fs::path& root, const fs::path& dir) const;
    // The host entry of `dos_name` in `dir`, if one is visible.
    std::optional<fs::path> find_entry(const fs::path& root, const fs::path& dir, std::string_view dos_name) const;

    int current = 2;  // 0 = A:

    // Hidden, system and archive bits set through DOS, by host path.
    std::map<std::string, uint8_t> attributes;

private:
    std::array<Drive, 26> drives_;
};

}  // namespace kaplore::dos
