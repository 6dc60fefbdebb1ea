// Fresh FAT images, empty but for their volume label: FAT12 floppies in the standard geometries,
// and hard disks with a partition table and one FAT16 partition.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kaplore::dos {

struct FloppyGeometry {
    const char* name;  // "1.44 MB"
    uint16_t total_sectors, sectors_per_track, heads;
    uint8_t sectors_per_cluster;
    uint16_t root_entries;
    uint8_t media;
    uint16_t sectors_per_fat;

    uint32_t cluster_bytes() const { return 512u * sectors_per_cluster; }
    uint32_t clusters() const;
    uint64_t data_bytes() const { return uint64_t(clusters()) * cluster_bytes(); }  // room for files
    uint64_t image_bytes() const { return uint64_t(total_sectors) * 512; }
};

// The standard geometries, smallest first: 160 KB to 2.88 MB.
const std::vector<FloppyGeometry>& floppy_geometries();
// The smallest geometry whose data area holds `bytes`, or null when none does.
const FloppyGeometry* smallest_floppy_for(uint64_t bytes);

// Writes an empty formatted image at `path` (replacing a file there). `label`: the volume
// label, up to 11 characters (upper-cased; empty for none). Empty on success, else the reason.
std::string format_floppy_image(const std::string& path, const FloppyGeometry& geometry, const std::string& label);

// A hard disk of whole cylinders of 16 heads and 63 sectors (the geometry emulators assume for
// an image of that size), up to 1024 cylinders (504 MB).
constexpr uint32_t hard_disk_track_sectors = 63, hard_disk_heads = 16, hard_disk_max_cylinders = 1024;
constexpr uint64_t hard_disk_cylinder_bytes = uint64_t(hard_disk_track_sectors) * hard_disk_heads * 512;

// The fewest cylinders whose partition holds a FAT16 volume.
uint32_t hard_disk_min_cylinders();

// Writes an empty hard-disk image of `cylinders` cylinders at `path` (replacing a file there):
// a partition table whose one active primary partition, from the second track to the end, holds
// a FAT16 volume. Empty on success, else the reason (a disk too small for FAT16 among them).
std::string format_hard_disk_image(const std::string& path, uint32_t cylinders, const std::string& label);

}  // namespace kaplore::dos
