// Machine: the DOS and BIOS services the installer runs on. Every call answers as DOS does:
// 0 or a DOS extended error code (dos/errors.hpp), with the installed critical-error handler
// called first where DOS would call it. Service areas live in their own source files.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/clock.hpp"
#include "dos/config.hpp"
#include "dos/errors.hpp"
#include "dos/keyboard.hpp"
#include "dos/video.hpp"

namespace kaplore::dos {

// What the critical-error handler (interrupt 24h) is told.
struct CriticalError {
    uint8_t drive = 0;        // 0 = A:
    uint8_t error = 0;        // low byte of DI: 0 write protect, 2 drive not ready, ...
    uint8_t device_code = 0;  // AH: bit 7 clear for a disk error, bit 0 set for a write
};

// Interrupt 21h function 59h: the extended error of the last failing call.
struct ExtendedError {
    uint16_t code = 0;
    uint8_t error_class = 0, action = 0, locus = 0;
};

// One find first / find next result, as in the DTA.
struct FindData {
    uint8_t attributes = 0;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
    std::string name;  // upper-case 8.3
    // Search state, owned by the machine.
    int search_id = -1;
};

// Interrupt 21h function 36h.
struct DiskFree {
    uint16_t sectors_per_cluster = 0;
    uint16_t free_clusters = 0;
    uint16_t bytes_per_sector = 0;
    uint16_t total_clusters = 0;
    uint32_t free_bytes() const { return uint32_t(sectors_per_cluster) * bytes_per_sector * free_clusters; }
    uint32_t total_bytes() const { return uint32_t(sectors_per_cluster) * bytes_per_sector * total_clusters; }
};

namespace attr {
constexpr uint8_t read_only = 0x01, hidden = 0x02, system = 0x04, volume = 0x08, directory = 0x10, archive = 0x20;
}

namespace open_mode {
constexpr uint8_t read = 0, write = 1, read_write = 2;
}

enum class Whence : uint8_t { begin = 0, current = 1, end = 2 };

class Codepage;
class Drives;
struct EmulatorImage;
struct EmulatorJob;
class FileTable;
class Faults;
class MemoryBudget;
class Programs;
class Searches;
struct Located;
enum class PathStatus : uint8_t;
struct VolumeSpace;

// The expanded-memory manager as interrupt 67h reports it.
struct EmsInfo {
    uint8_t major = 0, minor = 0;
    uint16_t total_pages = 0, free_pages = 0;  // 16 KB pages
};

class Machine {
public:
    explicit Machine(MachineConfig config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const MachineConfig& config() const { return config_; }
    // The code page of DOS names, for upper-casing them (dos_upper) and host names.
    const Codepage& codepage() const { return *codepage_; }

    // --- BIOS ---
    Video& video() { return video_; }
    Keyboard& keyboard() { return keyboard_; }
    Clock& clock() { return clock_; }
    const ProbeConfig& probes() const { return config_.probes; }

    // --- probes (probes.cpp): the equivalents of the BIOS, driver and memory-chain tests ---
    char boot_drive() const;                      // function 3305h, as a letter
    std::optional<EmsInfo> ems() const;           // nullopt without an expanded-memory manager
    uint8_t stacker_version() const;              // 0: no disk-compression driver
    bool is_compressed_drive(char letter) const;  // a volume the compression driver serves
    // Some resident program (a memory block of type 'M') holds `text` at `offset` from the
    // start of its image.
    bool mcb_signature(uint32_t offset, std::string_view text) const;
    bool resident_program(std::string_view name) const;  // by name, any case
    uint16_t psp_segment() const;                        // the installer's own PSP segment

    // --- DOS: files (files.cpp) ---
    // Paths take '\' or '/', any case, an optional drive, and are relative to that drive's
    // current directory (see drives.hpp for how host names map). As on DOS, a path on an
    // absent drive fails with 3 (path not found); calls that take a drive number give 15.
    // An empty floppy drive raises the critical error (drive not ready); write-protected
    // media raise it (write protect) on every call that would write to the disk.
    uint16_t open(std::string_view path, uint8_t mode, int& handle);
    uint16_t create(std::string_view path, uint8_t attributes, int& handle);      // truncates
    uint16_t create_new(std::string_view path, uint8_t attributes, int& handle);  // fails if it exists
    // A new file that takes the name `path` only when commit_unnamed names it: closed before,
    // it is gone. err_invalid_function where the drive's medium cannot hold a file without a
    // name (the caller then writes under a name of its own). Only the directory is looked at.
    uint16_t create_unnamed(std::string_view path, int& handle);
    // Names the file of a create_unnamed handle and closes it; err_file_exists (the handle
    // stays open, the file unnamed) when the name is taken.
    uint16_t commit_unnamed(int handle);
    uint16_t read(int handle, void* buffer, std::size_t count, std::size_t& got);
    uint16_t write(int handle, const void* buffer, std::size_t count, std::size_t& written);  // 0 truncates
    uint16_t seek(int handle, int32_t offset, Whence whence, uint32_t& position);
    // Reads `count` bytes at `offset` of an open file as nobody can tell: the position stays,
    // no error is recorded or reported, no fault is taken. False, having done nothing a DOS
    // read would show, unless all of them could be read (a drive not ready, a read set to
    // fail, a medium error, a short file). For work done ahead of the installer's own reads.
    bool read_unseen(int handle, uint32_t offset, void* buffer, std::size_t count);
    uint16_t close(int handle);
    uint16_t get_file_time(int handle, uint16_t& date, uint16_t& time);
    uint16_t set_file_time(int handle, uint16_t date, uint16_t time);
    uint16_t remove(std::string_view path);
    uint16_t rename(std::string_view from, std::string_view to);
    uint16_t get_attributes(std::string_view path, uint8_t& attributes);
    uint16_t set_attributes(std::string_view path, uint8_t attributes);

    // --- DOS: find first / next (find.cpp) ---
    uint16_t find_first(std::string_view pattern, uint8_t attributes, FindData& found);
    uint16_t find_next(FindData& found);

    // --- DOS: directories and drives (dirs.cpp) ---
    uint16_t mkdir(std::string_view path);
    uint16_t rmdir(std::string_view path);
    uint16_t chdir(std::string_view path);
    uint16_t get_cwd(int drive, std::string& dir);  // drive 0 = current, 1 = A:; no drive, no leading '\'
    int current_drive() const;                      // 0 = A:
    int set_current_drive(int drive);               // returns the number of logical drives (26)
    // Full DOS form of a path ("C:\DIR\FILE.TXT"), as function 60h gives it.
    uint16_t truename(std::string_view path, std::string& full);

    // --- DOS: disks (disk.cpp) ---
    uint16_t disk_free(int drive, DiskFree& free);         // drive 0 = current, 1 = A:
    uint16_t ioctl_removable(int drive, bool& removable);  // drive 0 = current, 1 = A:
    uint16_t ioctl_remote(int drive, bool& remote);
    uint16_t read_sector0(int drive, std::vector<uint8_t>& sector);  // drive 0 = A:
    bool drive_present(int drive) const;                             // drive 0 = A:
    DriveKind drive_kind(int drive) const;
    // Front end: floppy media. Inserting -1 empties the drive.
    void insert_medium(int drive, int medium);
    int inserted_medium(int drive) const;
    int media_count(int drive) const;
    std::string medium_name(int drive) const;  // the host directory or image inserted, or empty
    // Front end: a further medium (a host directory) for a floppy drive; its index, or -1.
    int add_medium(int drive, const std::string& host_dir);
    // A count that moves whenever the disk in the drive may have changed: a medium put in or
    // taken out, a write through DOS to the drive, a host program run, a wait for a key (the
    // user may have put another disk into the folder or device a drive is mapped to). What a caller keeps of
    // a disk (its DISK.ID) holds while the count and the inserted medium stay the same.
    uint32_t disk_changes(int drive) const;  // drive 0 = A:
    bool medium_ready(int drive) const;      // 0 = A:; the drive holds a medium that can be read
    // Front end and tests: the write-protect tab of the drive's medium.
    bool write_protected(int drive) const;
    void set_write_protected(int drive, bool on);

    // --- DOS: critical errors (critical.cpp) ---
    void set_critical_handler(std::function<void(const CriticalError&)> handler);
    const ExtendedError& extended_error() const { return extended_error_; }

    // --- DOS: version, environment, programs (environment.cpp, programs.cpp) ---
    uint8_t dos_major() const { return config_.probes.dos_major; }
    uint8_t dos_minor() const { return config_.probes.dos_minor; }
    std::optional<std::string> getenv(std::string_view name) const;
    void setenv(std::string_view name, std::string_view value);  // an empty value stays set
    void unsetenv(std::string_view name);
    const std::map<std::string, std::string>& environment() const { return environment_; }
    // Runs a program as DOS exec would. Under the refuse policy, the program is not found.
    // `shell`: through the command interpreter (COMSPEC /C); else the program directly.
    uint16_t exec(std::string_view command, bool shell, int& exit_code);
    // Runs `argv[0]` directly with exactly these arguments (no splitting, no shell), as
    // @EXECUTE hands a program its name and its argument text.
    uint16_t exec_argv(const std::vector<std::string>& argv, int& exit_code);
    // Called around a host program so the front end can hand the terminal over.
    void set_exec_hooks(std::function<void()> before, std::function<void()> after);
    // Lines about programs run in the emulator (what ran, its output, its exit code, a time
    // limit that ran out); null for none.
    void set_program_log(std::function<void(const std::string&)> log);

    // --- memory (memory.cpp) ---
    MemoryBudget& memory();

    // --- fault injection for tests (faults.cpp) ---
    Faults& faults();

    // --- the end of a run ---
    // Puts the media away: every file still open is closed as DOS closes a program's files
    // (one this run created and never closed is removed, its clusters freed), then every
    // changed image is written back. The problems, one line each; none when all went well.
    // A machine destroyed without it does the same, telling the problems on standard error.
    std::vector<std::string> commit_media();

    // --- reboot: the host is never restarted; the run ends and the host reports it ---
    bool reboot_requested() const { return reboot_requested_; }
    void request_reboot() { reboot_requested_ = true; }

    // Host side: where a DOS path lands, confined to its drive's root (nullopt if the drive is
    // absent or empty). For front ends and tests; the installer never sees host paths.
    std::optional<std::string> host_path(std::string_view dos_path) const;

private:
    friend class Drives;
    friend class FileTable;
    friend class Faults;
    friend class Searches;
    // Records the error for function 59h, and returns it.
    uint16_t fail(uint16_t code);
    // Calls the critical-error handler, records the error, and returns err_fail_on_int24
    // (without a handler: the DOS error 19 + error).
    uint16_t critical(uint8_t drive, uint8_t error, bool writing);

    // Shared by the service files.
    // Finds a DOS path on the host; an empty floppy drive raises the critical error.
    // `asked`: the drive this call has asked already (for a second path), or -1.
    uint16_t resolve(std::string_view path, Located& at, bool writing, bool wildcard_final = false, int asked = -1);
    // A locate's answer as resolve() gives it.
    uint16_t located(PathStatus status, Located& at, bool writing);
    uint16_t guard_write(int drive);                     // write-protected media: the critical error
    int drive_index(int number) const;                   // 0 = current, 1 = A: -> 0 = A:, -1 if absent
    bool drive_ready(int drive) const;                   // 0 = A:
    std::optional<uint64_t> write_allowance(int drive);  // bytes that may still be added
    void note_growth(int drive, int64_t bytes);
    void note_outside_changes();  // a host program may have changed any drive
    uint16_t image_free(int drive, const VolumeSpace& space, DiskFree& free);
    uint16_t open_device(const Located& at, uint8_t access, int& handle);
    uint16_t create_file(std::string_view path, uint8_t attributes, int& handle, bool must_be_new);
    // A volume's answer: medium errors through the critical-error path, others recorded.
    uint16_t volume_result(int drive, uint16_t code, bool writing);
    uint16_t console_read(int handle, void* buffer, std::size_t count, std::size_t& got);
    uint16_t program_directory(std::string& dir);  // host dir of the current DOS dir
    // The dosbox policy (emulator_run.cpp): `command` run by the emulator's command interpreter.
    uint16_t emulate(const std::string& command, int& exit_code);
    bool program_found(const std::string& word) const;
    void note_program(const std::string& line) const;
    void note_output(const std::string& file) const;
    std::string emulator_job(const std::string& scratch, EmulatorJob& job, std::vector<EmulatorImage>& images);
    std::string emulator_mount(int drive, const std::string& scratch, EmulatorJob& job,
                               std::vector<EmulatorImage>& images);
    bool start_emulator(const std::string& scratch, bool& timed_out);
    void take_back(const std::vector<EmulatorImage>& images);
    void ansi_sequence(std::string_view params, char command);
    void load_environment();  // the profile's variables and the boot drive's defaults
    uint16_t console_write(int handle, const void* buffer, std::size_t count, std::size_t& written);

    MachineConfig config_;
    Video video_;
    Keyboard keyboard_;
    Clock clock_;
    std::unique_ptr<Codepage> codepage_;  // before the drives, whose volumes keep it
    std::unique_ptr<Drives> drives_;
    std::unique_ptr<FileTable> files_;
    std::unique_ptr<Faults> faults_;
    std::unique_ptr<MemoryBudget> memory_;
    std::unique_ptr<Programs> programs_;
    std::unique_ptr<Searches> searches_;
    std::string ansi_pending_;  // an escape sequence written to the console, not yet complete
    std::map<std::string, std::string> environment_;
    std::function<void(const CriticalError&)> critical_handler_;
    std::function<void(const std::string&)> program_log_;
    ExtendedError extended_error_;
    bool reboot_requested_ = false;
    std::array<uint32_t, 26> disk_changes_{};
};

}  // namespace kaplore::dos
