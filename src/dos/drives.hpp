// The drive table: A: to Z:, their media, current directories, and the mapping of DOS paths to
// host paths. Every host path handed out lies inside the drive's mapped root: `..` stops at
// the root, and host symlinks that lead outside it are invisible.
//
// Host names: host names are UTF-8, DOS names bytes of the machine's code page. A host entry is
// visible to DOS when its name, in the code page and upper-cased there, is a valid 8.3 name (so
// "readme.txt" is README.TXT and "münze.txt" is M\x9aNZE.TXT in 437); other host names ("Long
// Name.text", letters the code page lacks) are invisible. When two host names differ only in
// case, the upper-case one wins. Names created through DOS calls are upper-case on the host,
// in UTF-8.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/config.hpp"
#include "dos/text.hpp"
#include "dos/volume.hpp"

namespace kaplore::dos {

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
    not_ready,      // floppy drive without a medium, or a medium that cannot be read
    bad_path,       // a directory component DOS refuses (error 3)
    bad_name,       // the final component DOS refuses (error 2)
    medium_error,   // the volume could not be read (Located::error)
};

// Where a DOS path lands on its drive's volume.
struct Located {
    DosPath dos;
    Volume* volume = nullptr;
    bool parent_found = false;  // every directory component exists
    bool exists = false;
    bool is_dir = false;
    VolumeEntry entry;   // when it exists
    uint16_t error = 0;  // the volume's error, for PathStatus::medium_error
};

// True for an upper-case 8.3 name DOS accepts ("README.TXT", "A", "M\x9aNZE.TXT": bytes 80h-FFh
// are characters of the code page); `wildcards` allows * and ?.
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
        // Mounted media, by medium index (hard and network drives: index 0), kept for the run
        // so that a disk taken out and put back keeps what was written to it.
        std::vector<std::unique_ptr<Volume>> volumes;
        int ready_medium = -1;  // the medium the last look found ready, else -1
    };

    Drives(const std::array<DriveConfig, 26>& config, HostNaming naming = {});
    ~Drives();  // writes changed images back (what commit() has not written yet)
    // Writes every changed image back; the problems, one line each (none: all written).
    std::vector<std::string> commit();
    void commit(int drive, std::vector<std::string>& problems);  // 0 = A:

    bool present(int drive) const;  // 0 = A:
    Drive& at(int drive) { return drives_[drive]; }
    const Drive& at(int drive) const { return drives_[drive]; }
    // The volume of the drive's medium, mounted on first use; null when the drive is empty
    // or its medium cannot be read. A DOS call asks this (or locate()) first: the volume's
    // begin_call() starts the call there.
    Volume* volume(int drive) const;
    // The inserted medium's volume as the last volume() call found it, without asking the
    // medium again: for the later steps of a DOS call that has already asked.
    Volume* mounted(int drive) const;
    // True when the inserted medium refuses writes (the tab, or an image given read-only).
    bool write_protected(int drive) const;

    // Makes `text` absolute against the current drive and that drive's directory; each name
    // is cut to 8.3 as DOS cuts it (LONGFILENAME.TEXT is LONGFILE.TEX).
    PathStatus parse(std::string_view text, DosPath& out, bool wildcard_final = false) const;
    // Parses and looks the path up on the drive's volume. `asked`: a drive this DOS call has
    // asked already; a path on it is looked up on the medium as that ask found it.
    PathStatus locate(std::string_view text, Located& out, bool wildcard_final = false, int asked = -1) const;
    // As locate(), looking up only the directory the path's last name would be in:
    // `parent_found` tells whether it is there, and the name itself is not looked at.
    PathStatus locate_parent(std::string_view text, Located& out) const;
    // The first half of locate_parent: the path parsed and its drive's medium asked, nothing
    // looked up yet; look_up_parent() does the rest.
    PathStatus locate_drive(std::string_view text, Located& out) const;
    PathStatus look_up_parent(Located& out) const;
    // The inserted medium's index (hard and network drives: 0), or -1 for an empty drive.
    int medium_index(int drive) const;

    int current = 2;  // 0 = A:

private:
    Volume* medium_volume(int drive, bool for_lookup) const;

    mutable std::array<Drive, 26> drives_;
    HostNaming naming_;
};

}  // namespace kaplore::dos
