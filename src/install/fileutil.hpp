// The installer's file wrappers: every DOS failure becomes the Retry/Abort question, so the
// callers only ever see success (a read may ask to have its failure handed back). Beside them
// the file tests, file date and time, the wildcard walk, the file copy and the keyed wait.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace kaplore::dos {
struct FindData;
}

namespace kaplore::run {
class Run;
}

namespace kaplore::install {

// Open flags of s_open, as the DOS C run-time spells them.
namespace oflag {
constexpr int rdonly = 0x0000, wronly = 0x0001, rdwr = 0x0002;
constexpr int append = 0x0008, creat = 0x0100, trunc = 0x0200, excl = 0x0400;
constexpr int text = 0x4000, binary = 0x8000;
}  // namespace oflag

// Permission of a file s_open creates; without `write` it is created read-only.
namespace operm {
constexpr int read = 0x0100, write = 0x0080, read_write = read | write;
}

// Per-run state of the wrappers.
class FileUtil {
public:
    // The drive s_copy writes to, for the disk-full message; '.' while no copy runs.
    char write_drive = '.';
    // The free part of the installation's RAM buffer, when it exists (set by the engine);
    // s_copy_handles copies through it instead of a small buffer of its own.
    std::function<std::span<char>()> free_ram_area;
    // Directories already swept of a killed run's temporaries (staged.cpp), once per run.
    std::set<std::string> swept_directories;
    std::string last_swept;  // the directory text swept last, as given (an absolute one)
    // The DISK.ID last read whole (disks.cpp), kept while its disk stays as it was.
    struct DiskId {
        std::string path;  // "A:\DISK.ID"; empty while nothing is kept
        int medium = -1;
        uint32_t changes = 0;  // the drive's dos::Machine::disk_changes when read
        std::string product, version, label;
    } disk_id;
};

int s_open(run::Run& run, std::string_view path, int flags, int permission = operm::read_write);
// Bytes read (a short count unchanged). With `retry` false a failure returns -1 at once.
long s_read(run::Run& run, int handle, void* buffer, std::size_t count, bool retry = true);
// `drive` is a letter, or a number below 65 (1 = A:, 0 = the current drive). Returns count.
std::size_t s_write(run::Run& run, int drive, const void* buffer, std::size_t count, int handle);
uint32_t s_seek(run::Run& run, int handle, int32_t offset, int origin, std::string_view context);
int s_close(run::Run& run, int handle, std::string_view context);

int file_exists(run::Run& run, std::string_view path);
int is_directory(run::Run& run, std::string_view path);
long file_size(run::Run& run, std::string_view path);
// DOS date in the high 16 bits, time in the low 16 bits; 0 on failure.
uint32_t get_file_time(run::Run& run, int handle);
int set_file_time(run::Run& run, int handle, uint32_t date_time);

// Clear `found.name` before the first call. 0 and the next match's full path in `path`, or
// non-zero when there is no (further) match. Matches files, not directories.
int wildcard_search(run::Run& run, std::string& path, dos::FindData& found);

// Bytes copied, or -1; problems are reported as console lines.
long s_copy(run::Run& run, std::string_view source, std::string_view target);
// Copies `count` bytes, or to the end of the input for count -1; returns the bytes copied.
long s_copy_handles(run::Run& run, int input, int output, long count);

// Waits that many BIOS ticks or until a key; 0, or the key (an extended key's second code).
int wait_ticks(run::Run& run, uint32_t ticks);

}  // namespace kaplore::install
