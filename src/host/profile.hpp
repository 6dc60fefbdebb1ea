// Machine profiles: a TOML file that sets any MachineConfig field (see examples/machine.toml).
// Unknown keys, wrong types and values out of range are errors naming the key.
#pragma once
#include <filesystem>
#include <string>

#include "dos/config.hpp"
#include "host/options_error.hpp"

namespace kaplore::host {

// Reads a profile into `config`, over what it holds; relative directories are taken from the
// profile's own directory. Throws OptionError ("FILE: KEY: problem").
void load_profile(const std::filesystem::path& file, dos::MachineConfig& config);
// The same for profile text in memory; relative directories against `base`.
void load_profile_text(const std::string& text, const std::string& source_name, const std::filesystem::path& base,
                       dos::MachineConfig& config);

// A host directory for a drive: made absolute against `base`, and it must exist.
// `what` names the option or key in the error.
std::string drive_directory(const std::string& dir, const std::filesystem::path& base, const std::string& what);
// Adds one floppy medium: a directory, a disk image, or an archive of images (each of its
// images becomes a medium, in natural name order). An image must hold a FAT volume.
void add_floppy_medium(const std::string& item, const std::filesystem::path& base, const std::string& what,
                       dos::DriveConfig& drive);
// A disk image for a hard disk: absolute, and it must hold a FAT volume. With `partition`,
// "FILE@N" names the image's Nth FAT partition, stored there (else 0).
std::string drive_image(const std::string& file, const std::filesystem::path& base, const std::string& what,
                        int* partition = nullptr);

}  // namespace kaplore::host
