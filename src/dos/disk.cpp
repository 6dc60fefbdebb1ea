// Disks: free and total space as function 36h reports them, IOCTL removable and remote, the
// absolute read of sector 0, and the floppy media a front end swaps.
#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "dos/drives.hpp"
#include "dos/faults.hpp"
#include "dos/host_path.hpp"
#include "dos/machine.hpp"

namespace kaplore::dos {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t floppy_capacity = 1457664;  // a 1.44 MB diskette: 2847 clusters of 512 bytes
// Sector size reported for drives without an image and used for the made-up boot sector; cluster
// sizes below are multiples of it.
constexpr uint32_t sector_bytes = 512;
// Cluster counts go back to DOS in 16 bits, so each count is capped here before it is narrowed.
constexpr uint32_t max_clusters = 65535;
constexpr uint64_t largest_shown_cluster = 32768;

struct Space {
    uint64_t total = 0, free = 0;
};

// Adds up what the host tree would take on a disk with this cluster size. A 513-byte file at
// 512-byte clusters counts as 1024, an empty file as nothing, and each directory as one cluster;
// the root itself is not counted. If the walk stops on an error, the sum so far is returned.
uint64_t medium_usage(const fs::path& root, uint64_t cluster) {
    uint64_t used = 0;
    std::error_code ec;
    auto round_up = [&](uint64_t n) { return (n + cluster - 1) / cluster * cluster; };
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code e2;
        if (it->is_directory(e2))
            used += cluster;
        else if (it->is_regular_file(e2))
            used += round_up(it->file_size(e2));
    }
    return used;
}

// Sectors per cluster so that the clusters fit 16 bits: 1, 2, 4 ... 64.
uint16_t cluster_sectors(uint64_t total) {
    // Doubles until the count fits: 100 MB is 204800 clusters of one sector, 102400 of two and
    // 51200 of four, so the result is 4. At 64 it stops even if the count is still too high, and
    // callers cap it.
    uint16_t spc = 1;
    while (spc < 64 && total / (uint64_t(spc) * sector_bytes) > max_clusters) spc = uint16_t(spc * 2);
    return spc;
}

// An image's own geometry; the fault budget and the profile's free figure still cap it.
uint16_t clusters(uint64_t bytes, uint64_t cluster) {
    return uint16_t(std::min<uint64_t>(bytes / cluster, max_clusters));
}

}  // namespace

// Fills the answer from an image's own geometry. Free space is turned into bytes with the image's
// real cluster size first, because the cluster size shown may be larger.
uint16_t Machine::image_free(int drive, const VolumeSpace& space, DiskFree& free) {
    uint64_t own_cluster = uint64_t(space.sectors_per_cluster) * space.bytes_per_sector;
    uint64_t free_bytes = uint64_t(space.free_clusters) * own_cluster;
    // A volume of more clusters than 16 bits count (FAT32) is shown as function 36h of later
    // DOS versions shows it: clusters doubled up to 32 KB, then both counts capped (2 GB).
    uint32_t spc = space.sectors_per_cluster, total = space.total_clusters;
    // With 500000 clusters of 8 sectors, this goes to 16 and 250000, 32 and 125000, then 64 and
    // 62500, which fits. A million clusters stop at 64 and 125000, since the cluster has reached
    // 32 KB, and are capped below.
    while (total > max_clusters && uint64_t(spc) * space.bytes_per_sector < largest_shown_cluster)
        spc *= 2, total /= 2;
    uint64_t cluster = uint64_t(spc) * space.bytes_per_sector;
    if (auto budget = faults_->write_budget(drive)) free_bytes = std::min(free_bytes, *budget);
    auto& d = drives_->at(drive);
    // A configured free figure shrinks as the drive grows and stops at zero; growth is signed, so
    // the subtraction is done in signed numbers.
    if (d.config.free_bytes)
        free_bytes =
            std::min<uint64_t>(free_bytes, uint64_t(std::max<int64_t>(0, int64_t(*d.config.free_bytes) - d.growth)));
    free.sectors_per_cluster = uint16_t(spc);
    free.bytes_per_sector = space.bytes_per_sector;
    free.total_clusters = uint16_t(std::min<uint32_t>(total, max_clusters));
    // Rounding down to whole clusters, then holding free to the capped total, keeps the answer
    // from showing more free than total.
    free.free_clusters = std::min(clusters(free_bytes, cluster), free.total_clusters);
    return ok;
}

// How many bytes may still be written, or nothing when no limit applies. A limit comes from the
// fault budget, a configured free figure, or the size of a floppy kept in a host directory; the
// smallest one wins.
std::optional<uint64_t> Machine::write_allowance(int drive) {
    std::optional<uint64_t> allowance = faults_->write_budget(drive);
    auto& d = drives_->at(drive);
    auto& cfg = d.config;
    // Uses mounted() so that a medium already known to be ready is not put through the readiness
    // check again.
    auto* volume = drives_->mounted(drive);
    bool image = volume && volume->space();  // an image's clusters run out by themselves
    if (cfg.free_bytes || (cfg.kind == DriveKind::floppy && !image)) {
        // Stays zero for a floppy drive with no host root and no configured figure, so nothing may
        // be written there.
        uint64_t free_now = 0;
        auto root = volume ? volume->host_root() : std::nullopt;
        if (cfg.free_bytes) {
            int64_t left = int64_t(*cfg.free_bytes) - d.growth;
            free_now = left > 0 ? uint64_t(left) : 0;
        } else if (root) {
            uint64_t total = cfg.total_bytes.value_or(floppy_capacity);
            uint64_t cluster = sector_bytes * cluster_sectors(total);
            int64_t used = int64_t(medium_usage(*root, cluster)) + volume->kept_bytes(cluster);
            // On a default diskette holding one 1000-byte file, 1024 bytes are used and 1456640
            // remain. The kept bytes can be negative and bring the sum below zero, which counts as
            // an empty disk; a tree larger than the disk leaves zero.
            free_now = used < 0 ? total : total > uint64_t(used) ? total - uint64_t(used) : 0;
        }
        allowance = allowance ? std::min(*allowance, free_now) : free_now;
    }
    return allowance;
}

// The running change counts only against a configured free figure. A negative amount gives space
// back, and insert_medium sets it to zero.
void Machine::note_growth(int drive, int64_t bytes) { drives_->at(drive).growth += bytes; }

// Images answer from their own geometry through image_free. Other drives combine the host file
// system's figures with the configured ones, then choose a cluster size whose counts fit 16 bits.
// The answer is cleared first, so a failed call leaves no old figures in it.
uint16_t Machine::disk_free(int drive, DiskFree& free) {
    free = DiskFree{};
    int index = drive_index(drive);
    if (index < 0) return fail(err_invalid_drive);
    auto* volume = drives_->volume(index);
    // No usable medium is a critical error rather than a bad drive, so the handler, if set, gets
    // to see it.
    if (!volume) return critical(uint8_t(index), 2, false);
    if (auto image = volume->space()) return image_free(index, *image, free);
    auto root = volume->host_root();
    auto& cfg = drives_->at(index).config;
    Space space;
    struct statvfs vfs {};
    // Without a host root, or when statvfs fails, the host figures stay zero and only configured
    // ones can give the drive a size.
    bool measured = root && ::statvfs(root->c_str(), &vfs) == 0;
    uint64_t host_total = measured ? uint64_t(vfs.f_blocks) * vfs.f_frsize : 0;
    // f_bavail is what an unprivileged process may use, and statvfs counts blocks in units of
    // f_frsize.
    uint64_t host_free = measured ? uint64_t(vfs.f_bavail) * vfs.f_frsize : 0;
    if (int64_t kept = measured ? volume->kept_bytes(vfs.f_frsize) : 0; kept != 0)
        host_free = kept > 0 ? host_free - std::min(host_free, uint64_t(kept)) : host_free + uint64_t(-kept);
    if (cfg.kind == DriveKind::floppy && !cfg.total_bytes)
        space.total = floppy_capacity;
    else
        space.total = cfg.total_bytes.value_or(host_total);
    if (cfg.free_bytes || cfg.kind == DriveKind::floppy)
        space.free = *write_allowance(index);
    else
        space.free = host_free;
    // Needed for the host_free branch; write_allowance has already applied the budget in the
    // other.
    if (auto budget = faults_->write_budget(index)) space.free = std::min(space.free, *budget);
    space.free = std::min(space.free, space.total);

    uint16_t spc = cluster_sectors(space.total);
    // The largest cluster is 64 sectors, or 32 KB, so a bigger host disk shows as 65535 of them,
    // just under 2 GB.
    uint64_t cluster = uint64_t(spc) * sector_bytes;
    free.sectors_per_cluster = spc;
    free.bytes_per_sector = sector_bytes;
    free.total_clusters = uint16_t(std::min<uint64_t>(space.total / cluster, max_clusters));
    free.free_clusters = uint16_t(std::min<uint64_t>(space.free / cluster, free.total_clusters));
    return ok;
}

// Answers from the configuration without mounting anything, so an empty floppy drive still reports
// itself as removable. Network drives refuse the function.
uint16_t Machine::ioctl_removable(int drive, bool& removable) {
    removable = false;
    int index = drive_index(drive);
    if (index < 0) return fail(err_invalid_drive);
    if (drives_->at(index).config.kind == DriveKind::network) return fail(err_invalid_function);
    removable = drives_->at(index).config.kind == DriveKind::floppy;
    return ok;
}

uint16_t Machine::ioctl_remote(int drive, bool& remote) {
    remote = false;
    int index = drive_index(drive);
    if (index < 0) return fail(err_invalid_drive);
    remote = drives_->at(index).config.kind == DriveKind::network;
    return ok;
}

// Returns the volume's own boot sector when it has one, and otherwise builds one that matches the
// drive's configured or measured size. The drive number is used as a zero-based index here,
// without going through drive_index.
uint16_t Machine::read_sector0(int drive, std::vector<uint8_t>& sector) {
    sector.clear();
    if (!drives_->present(drive)) return fail(err_invalid_drive);
    auto& cfg = drives_->at(drive).config;
    if (cfg.kind == DriveKind::network) return fail(err_invalid_drive);  // no sectors behind a redirector
    auto* volume = drives_->volume(drive);
    if (!volume) return critical(uint8_t(drive), 2, false);
    if (volume->boot_sector(sector)) return ok;
    bool floppy = cfg.kind == DriveKind::floppy;
    uint64_t total = cfg.total_bytes.value_or(floppy ? floppy_capacity : 0);
    if (total == 0) {
        struct statvfs vfs {};
        if (auto root = volume->host_root(); root && ::statvfs(root->c_str(), &vfs) == 0)
            total = uint64_t(vfs.f_blocks) * vfs.f_frsize;
    }
    // The cap of 64 times 65535 sectors keeps the count within the largest cluster size and within
    // the 32-bit field.
    uint64_t sectors = std::min<uint64_t>(total / sector_bytes, uint64_t(64) * max_clusters);
    // 2880 is the 2847 data sectors plus 33 of system area: 1 reserved, 2 FATs of 9, and 14 for
    // 224 root entries of 32 bytes.
    if (floppy && !cfg.total_bytes) sectors = 2880;  // the whole diskette, system area included
    sector.assign(sector_bytes, 0);
    // Fields are stored low byte first, whatever the host's byte order.
    auto put16 = [&](std::size_t at, uint16_t v) { sector[at] = uint8_t(v), sector[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](std::size_t at, uint32_t v) { put16(at, uint16_t(v)), put16(at + 2, uint16_t(v >> 16)); };
    const uint8_t jump[3] = {0xEB, 0x3C, 0x90};
    std::memcpy(&sector[0], jump, 3);
    std::memcpy(&sector[3], "MSDOS5.0", 8);
    put16(11, sector_bytes);
    sector[13] = uint8_t(floppy ? 1 : cluster_sectors(total));
    put16(14, 1);                   // reserved sectors
    sector[16] = 2;                 // FATs
    put16(17, floppy ? 224 : 512);  // root entries
    // Only one of the two sector counts is filled in. The sector starts as zeros, so a large disk
    // has zero in the 16-bit field, which tells a reader to use the 32-bit one.
    if (sectors < 65536)
        put16(19, uint16_t(sectors));
    else
        put32(32, uint32_t(sectors));
    sector[21] = floppy ? 0xF0 : 0xF8;  // media descriptor
    // 256 sectors hold 65536 FAT16 entries of two bytes, enough for the largest cluster count.
    put16(22, floppy ? 9 : 256);        // sectors per FAT
    put16(24, floppy ? 18 : 63);        // sectors per track
    put16(26, floppy ? 2 : 16);         // heads
    sector[36] = floppy ? 0x00 : 0x80;  // BIOS drive
    sector[38] = 0x29;                  // extended boot signature
    // Adding the drive number gives each drive its own serial number.
    put32(39, 0x1234ABCD + uint32_t(drive));
    std::string label = cfg.volume_label.empty() ? "NO NAME" : dos_upper(cfg.volume_label.substr(0, 11));
    // The label field is exactly 11 bytes, padded with spaces and without a terminator.
    label.resize(11, ' ');
    std::memcpy(&sector[43], label.data(), 11);
    std::memcpy(&sector[54], floppy ? "FAT12   " : "FAT16   ", 8);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return ok;
}

bool Machine::drive_present(int drive) const { return drives_->present(drive); }

DriveKind Machine::drive_kind(int drive) const {
    return drives_->present(drive) ? drives_->at(drive).config.kind : DriveKind::none;
}

// An index outside the media list empties the drive. The change count goes up on every call for a
// floppy drive, even when the same disk goes back in.
void Machine::insert_medium(int drive, int medium) {
    if (!drives_->present(drive)) return;
    auto& d = drives_->at(drive);
    if (d.config.kind != DriveKind::floppy) return;
    d.config.inserted = medium >= 0 && medium < int(d.config.media.size()) ? medium : -1;
    ++disk_changes_[drive];
    d.cwd.clear();  // a new disk starts at its root
    d.growth = 0;
}

// Appends a disk to the drive's list without inserting it and returns the index that insert_medium
// takes, or -1 if the drive is no floppy or the host path is refused.
int Machine::add_medium(int drive, const std::string& host_dir) {
    if (!drives_->present(drive) || drives_->at(drive).config.kind != DriveKind::floppy) return -1;
    if (!host_path_problem(host_dir).empty()) return -1;
    auto& media = drives_->at(drive).config.media;
    media.push_back(host_dir);
    return int(media.size()) - 1;
}

int Machine::inserted_medium(int drive) const {
    if (!drives_->present(drive) || drives_->at(drive).config.kind != DriveKind::floppy) return -1;
    return drives_->at(drive).config.inserted;
}

int Machine::media_count(int drive) const {
    return drives_->present(drive) ? int(drives_->at(drive).config.media.size()) : 0;
}

std::string Machine::medium_name(int drive) const {
    int medium = inserted_medium(drive);
    if (medium < 0) return {};
    auto& cfg = drives_->at(drive).config;
    // The members list can be shorter than the media list, since add_medium extends only the
    // latter, so the index is checked first.
    bool member = medium < int(cfg.members.size()) && !cfg.members[medium].empty();
    return member ? cfg.media[medium] + "/" + cfg.members[medium] : cfg.media[medium];
}

bool Machine::write_protected(int drive) const { return drives_->write_protected(drive); }

void Machine::set_write_protected(int drive, bool on) {
    if (drives_->present(drive)) drives_->at(drive).config.write_protected = on;
}

}  // namespace kaplore::dos
