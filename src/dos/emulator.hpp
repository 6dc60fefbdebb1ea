// The texts a DOS emulator (DOSBox and the emulators that read its configuration) is given to
// run one program on the machine's drives: a configuration whose [autoexec] mounts the drives
// and calls a batch file on a scratch drive, and that batch file, which sets the environment,
// changes to the current directory, runs the command and writes its exit code (an IF
// ERRORLEVEL chain) into RESULT.TXT on the scratch drive. Host paths are named only in the
// configuration, and only paths the emulator reads back as written; the command is named only
// in the batch file, so no script text can add a mount.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dos/video.hpp"

namespace kaplore::dos {

class Volume;

struct EmulatorMount {
    enum class Kind : uint8_t { folder, floppy_folder, cdrom_folder, floppy_image, hdd_image };
    char letter = 'C';
    Kind kind = Kind::folder;
    std::string host_path;  // absolute
};

struct EmulatorJob {
    std::vector<EmulatorMount> mounts;
    EmulatorMount scratch;  // the folder of the batch file and the result
    std::map<std::string, std::string> environment;
    char drive = 'C';            // the current drive and directory
    std::string directory = "\\";  // "\DIR\SUB"
    std::map<char, std::string> other_directories;  // the other drives' current directories, when not the root
    std::string command;         // one line for the emulator's command interpreter
    bool capture_output = false;  // the command's standard output into OUTPUT.TXT
    unsigned memsize_mb = 16;
    std::string machine = "svga_s3";
};

// An image's volume handed to the emulator: the scratch file and where the volume lies in it.
struct EmulatorImage {
    Volume* volume = nullptr;
    std::string file;
    uint64_t offset = 0;
};

inline constexpr const char* emulator_batch_name = "RUN.BAT";
inline constexpr const char* emulator_result_name = "RESULT.TXT";
inline constexpr const char* emulator_output_name = "OUTPUT.TXT";

// Why the emulator cannot be given this host path, or empty. Its configuration reader takes
// a quoted path as written except for quotes, and its command interpreter expands % and
// redirects at < > | even inside quotes.
std::string unmountable(const std::string& host_path);
// The emulator's lines for one drive: "mount C "/dir"", "imgmount A "/x.img" -t floppy".
std::string mount_line(const EmulatorMount& mount);
std::string emulator_conf(const EmulatorJob& job);
std::string emulator_batch(const EmulatorJob& job);
// A command as one batch line: cut where DOS ends a command line (its first CR or LF), with
// % doubled so the batch file does not expand it.
std::string batch_command(std::string_view command);
// The emulator's own programs that reach host files (mounting, booting, writing its
// configuration), named as a command word; empty when there is none. A script may not run
// them: they would hand the program host directories the machine does not map.
std::string host_reaching_word(std::string_view command);
// The exit code RESULT.TXT holds, or -1 when it holds none.
int emulator_result(const std::string& text);
// The profile's memory and video as the emulator's memsize (MB) and machine.
unsigned emulator_memsize(uint16_t extended_kb);
std::string emulator_machine(Adapter adapter);

}  // namespace kaplore::dos
