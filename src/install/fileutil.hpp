// The installer's file helpers: the retrying write (a full disk reported as such) beside the
// retrying open, read, seek and close of files/, the file tests, file date and time, the
// wildcard walk, the file copy and the keyed wait.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "files/wrappers.hpp"

namespace kaplore::dos {
struct FindData;
}

namespace kaplore::run {
class Run;
}

namespace kaplore::install {

// The retrying wrappers live a floor below, with the script reader; the engines use them as
// their own.
namespace oflag = files::oflag;
namespace operm = files::operm;
using files::s_close;
using files::s_open;
using files::s_read;
using files::s_seek;

// Per-run state of the wrappers.
class FileUtil {
public:
    // The drive s_copy writes to, for the disk-full message; '.' while no copy runs.
    char write_drive = '.';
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

// `drive` is a letter, or a number below 65 (1 = A:, 0 = the current drive). Returns count.
std::size_t s_write(run::Run& run, int drive, const void* buffer, std::size_t count, int handle);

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
