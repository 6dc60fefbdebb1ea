// MachineConfig: everything a machine profile (and the host command line) can set.
// Defaults are an ordinary 486 under DOS 6.22 with VGA colour, 640 KB and 4 MB extended.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dos/clock.hpp"
#include "dos/dostime.hpp"
#include "dos/video.hpp"

namespace kaplore::dos {

enum class DriveKind : uint8_t { none, floppy, hard, network };

// A read of `file` (a path on the drive, from its root) that fails through the critical path:
// once or every time, at any read or only at one that reaches `offset`.
struct ReadFault {
    std::string file;
    std::optional<uint64_t> offset;
    bool always = false;
};

// Trouble a profile asks for on one drive, to rehearse it (the machine's fault injection).
struct DriveFaults {
    std::optional<uint64_t> disk_full_after;  // bytes written before the disk reads full
    int not_ready_opens = 0;                  // the next N opens find the drive not ready
    std::optional<uint64_t> sigterm_after;    // bytes written before the process gets a SIGTERM
    bool sigterm_at_write_back = false;       // SIGTERMs while the drive's image is written back
    std::vector<ReadFault> reads;
};

struct DriveConfig {
    DriveKind kind = DriveKind::none;
    std::string root;                  // hard disk and network drives: the host directory or disk image
    int partition = 0;                 // a hard disk image: its Nth FAT partition (0: whole, else the first)
    std::vector<std::string> media;    // floppy drives: host directories or disk images, one per medium
    std::vector<std::string> members;  // per medium: the image inside an archive (empty: the whole file)
    bool images_writable = false;      // floppy drives: images may be written (else write-protected)
    int inserted = -1;                 // floppy drives: index into media, -1 for an empty drive
    bool write_protected = false;
    std::optional<uint64_t> total_bytes;  // else measured on the host
    std::optional<uint64_t> free_bytes;   // else measured on the host
    std::string volume_label;             // shown by find first with the volume attribute; empty: none
    bool writes_in_memory = false;        // every medium behind an overlay: nothing written reaches it
    DriveFaults faults;
};

// A resident program's image as the memory-control-block chain shows it: `bytes` lie at
// `offset` from the start of the program's image (its PSP segment plus 10h paragraphs).
struct ResidentImage {
    std::string name;
    uint32_t offset = 0;
    std::string bytes;
};

struct ProbeConfig {
    uint16_t cpu = 486;  // 86, 186, 286, 386, 486 (the values scripts compare with)
    bool coprocessor = true;
    uint8_t dos_major = 6, dos_minor = 22;
    uint16_t conventional_kb = 640;    // BIOS interrupt 12h
    uint16_t extended_kb = 4096;       // BIOS interrupt 15h function 88h
    uint16_t cmos_extended_kb = 4096;  // CMOS registers 17h/18h
    uint16_t ems_kb = 0;               // 0: no expanded-memory manager
    uint16_t ems_free_kb = 0;
    uint8_t ems_major = 4, ems_minor = 0;  // manager version when ems_kb is non-zero
    bool ansi_driver = false;
    bool enhanced_keyboard = true;
    uint8_t model_byte = 0xFC;  // ROM BIOS model byte at F000:FFFE
    std::array<uint16_t, 4> com_ports{0x3F8, 0x2F8, 0, 0};
    std::array<uint16_t, 4> lpt_ports{0x378, 0, 0, 0};
    char boot_drive = 'C';
    std::vector<std::string> resident_programs;  // names seen in the memory-control-block chain
    std::vector<char> compressed_drives;         // drives a disk-compression driver serves
    uint8_t stacker_version = 0;                 // 0: no driver (compressed_drives then unused)
    std::vector<ResidentImage> resident_images;  // what @MCBSIGNATURE can find
    uint16_t psp_segment = 0;                    // 0: derived from the memory budget
};

// refuse: no program exists; host: host commands; dosbox: DOS programs inside a DOS emulator.
enum class ProgramPolicy : uint8_t { refuse, host, dosbox };

// How the emulator of the dosbox policy is run.
struct EmulatorConfig {
    std::string binary = "dosbox";  // a name searched along the host PATH, or a path
    double time_limit = 300;        // seconds a program may take in a run without a window
    bool windowed = false;          // the emulator opens its window and has no time limit
};

struct MachineConfig {
    std::array<DriveConfig, 26> drives{};
    VideoConfig video;
    ProbeConfig probes;
    // A name given with an empty value is not set; COMSPEC and PATH not named default to the boot drive.
    std::map<std::string, std::string> environment{{"COMSPEC", "C:\\COMMAND.COM"}, {"PATH", "C:\\DOS"}};
    ProgramPolicy programs = ProgramPolicy::refuse;
    EmulatorConfig emulator;
    uint32_t memory_budget = 560 * 1024;  // conventional memory left to the installer, bytes
    bool virtual_clock = false;
    std::optional<DosDate> fixed_date;
    std::optional<DosTime> fixed_time;
    std::string program;  // DOS path the program was started as, e.g. A:\KAPLORE.EXE
    std::string cwd;      // DOS current drive and directory at start, e.g. C:\ (empty: program's drive root)
    int codepage = 437;   // the code page of DOS names; host names are UTF-8
    Timestamps timestamps = Timestamps::local;  // how DOS dates meet host file times
};

}  // namespace kaplore::dos
