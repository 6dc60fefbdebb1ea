// DOS emulator configurations (DOSBox's .conf): the drives its [autoexec] mounts, its memory
// size and its machine type, so an install lands where the emulator will look for it.
//   mount X DIR [-t dir|floppy|cdrom] [-label NAME] [-ro]   a folder drive; -freesize MB (KB for
//       a floppy) and -size BPS,SPC,CLUSTERS,FREE give its free and total space; -usecd, -ioctl,
//       -noioctl, -aspi and -nocachedir, which change nothing the installer sees, are passed over
//   mount -u X                                              no drive X:
//   imgmount X FILE [-t hdd] [-fs fat] [-size G] [-ro]      a hard disk in an image
//   imgmount X FILE... -t floppy [-fs fat] [-ro]            a floppy drive, one medium per image
//   [dosbox] memsize = MB, machine = TYPE
// Paths are read against the current directory, as the emulator reads them. A line that cannot
// be mapped is an OptionError naming it, with every other such line, before anything is touched.
#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "dos/config.hpp"
#include "dos/machine.hpp"
#include "host/options_error.hpp"

namespace kaplore::host {

// What a configuration sets; anything it leaves alone stays unset.
struct EmulatorSetup {
    std::array<std::optional<dos::DriveConfig>, 26> drives;
    std::optional<uint16_t> extended_kb;  // memsize minus the first megabyte
    std::optional<dos::Adapter> adapter;
    bool sections = false;  // the text has a [section] line: it is a configuration at all
};

// `source` names the file in errors; relative paths are taken against `base`.
EmulatorSetup read_dosbox_conf_text(const std::string& text, const std::string& source,
                                    const std::filesystem::path& base);
// Reads FILE (relative paths in it against the current directory) into `config`.
void load_dosbox_conf(const std::filesystem::path& file, dos::MachineConfig& config);
void apply_emulator_setup(const EmulatorSetup& setup, dos::MachineConfig& config);

// The configuration that starts in what a run installed: the run's drives (mount and imgmount
// lines), its memsize and machine, and an [autoexec] that applies the installed AUTOEXEC.BAT's
// PATH and SET lines and changes to `installed_directory`. `input` is the --dosbox-conf text
// (empty for none): its other sections and lines stay, and only the memsize and machine
// settings and the mount lines of the drives written here are replaced.
std::string installed_dosbox_conf(const dos::MachineConfig& config, const std::string& autoexec,
                                  const std::string& installed_directory, const std::string& input);
// Writes that configuration to `file` for what `machine` installed (its boot drive's
// AUTOEXEC.BAT), over the configuration in `input_file` when one is named. Empty, else why not.
std::string write_installed_dosbox_conf(dos::Machine& machine, const std::string& file, const std::string& input_file,
                                        const std::string& installed_directory);

}  // namespace kaplore::host
