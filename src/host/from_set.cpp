/*
 * Turns the --from and --to arguments into two drive entries of the machine configuration, a
 * floppy drive at index 0 (A:) and a hard drive at index 2 (C:). For --from, the list is split at
 * commas, a folder is expanded into the disks it holds, and each medium is added to one drive
 * entry. Both entries are built locally and stored as the last step, so an OptionError leaves the
 * configuration as it was. The hint changes nothing; it only words a suggestion.
 */
#include "host/from_set.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "dos/media.hpp"
#include "host/options_error.hpp"
#include "host/profile.hpp"

namespace kaplore::host {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
}

bool has_entry(const fs::path& folder, const std::string& name) {
    std::error_code error;
    // Names are compared without case, as DOS would. A folder that cannot be opened yields no
    // entries and so counts as not having the name.
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (lower(entry.path().filename().string()) == lower(name)) return true;
    return false;
}


// A folder that is one disk (it holds the script or a label), else the disks it holds: its
// folders with a DISK.ID and its disk images, in natural order.
std::vector<std::string> disks_in(const fs::path& folder) {
    // Tested before the listing, so a folder that is itself a disk is not searched for further
    // disks.
    if (has_entry(folder, "KAPLORE.DAT") || has_entry(folder, "DISK.ID")) return {folder.string()};
    std::vector<std::string> disks;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        bool disk_folder = entry.is_directory(error) && has_entry(entry.path(), "DISK.ID");
        if (disk_folder || (entry.is_regular_file(error) && dos::medium_name(entry.path().filename().string())))
            disks.push_back(entry.path().string());
    }
    // Directory iteration has no defined order, and the order here becomes the order of the media;
    // natural order puts DISK2 before DISK10.
    std::sort(disks.begin(), disks.end(), [](const std::string& a, const std::string& b) {
        return dos::natural_less(fs::path(a).filename().string(), fs::path(b).filename().string());
    });
    return disks;
}

std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // Empty items are kept: "a,,b" gives "a", "" and "b", and a text without a comma gives one
    // item.
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        items.push_back(text.substr(start, comma - start));
    items.push_back(text.substr(start));
    return items;
}

}  // namespace

void apply_from(const std::string& set, dos::MachineConfig& config) {
    std::string what = "--from " + set;
    if (set.empty()) throw OptionError("--from: expected a distribution: a folder, disk images or an archive");
    dos::DriveConfig drive;
    drive.kind = dos::DriveKind::floppy;
    fs::path base = fs::current_path();
    for (const auto& item : split_list(set)) {
        std::error_code error;
        fs::path path = fs::path(item).is_absolute() ? fs::path(item) : base / item;
        if (!item.empty() && !fs::exists(path, error)) throw OptionError(what + ": '" + item + "' does not exist");
        // Only a folder is expanded; a file goes on as the user wrote it, together with `base`.
        std::vector<std::string> media = fs::is_directory(path, error) ? disks_in(path) : std::vector{item};
        if (media.empty())
            throw OptionError(what + ": '" + item +
                              "' holds no distribution disk (no KAPLORE.DAT or DISK.ID, no disk folders or images)");
        for (const auto& medium : media) add_floppy_medium(medium, base, what, drive);
    }
    // Media are counted from 0, so the run starts with the first disk of the list in the drive.
    drive.inserted = 0;
    config.drives[0] = drive;
}

void apply_to(const std::string& target, dos::MachineConfig& config) {
    std::string what = "--to " + target;
    if (target.empty()) throw OptionError("--to: expected a folder or a hard-disk image");
    std::error_code error;
    fs::path path = fs::absolute(target, error);
    dos::DriveConfig drive;
    drive.kind = dos::DriveKind::hard;
    if (fs::is_regular_file(path, error)) {
        drive.root = drive_image(target, fs::current_path(), what);
    } else {
        // create_directories returns false for a folder that already exists, so existence is
        // tested first to keep that from looking like a failure.
        if (!fs::exists(path, error) && !fs::create_directories(path, error))
            throw OptionError(what + ": cannot make the folder '" + target + "'" +
                              (error ? ": " + error.message() : std::string()));
        drive.root = drive_directory(target, fs::current_path(), what);
    }
    config.drives[2] = drive;
}

std::string from_hint(const std::vector<std::string>& dos_words) {
    for (const auto& word : dos_words) {
        std::error_code error;
        // Words starting with '-' are passed over, and the first other word that exists on the
        // host decides the hint.
        if (word.empty() || word[0] == '-' || !fs::exists(word, error)) continue;
        return "'" + word + "' is a " + (fs::is_directory(word, error) ? "folder" : "file") +
               " here, passed to the installer as a DOS argument; to install from it: kaplore --from " + word +
               " --to DIR";
    }
    return {};
}

}  // namespace kaplore::host
