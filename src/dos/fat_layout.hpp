// The on-disk layout of a FAT12, FAT16 or FAT32 volume: the boot sector's parameters (checked
// before anything else is read), the allocation table, and 32-byte directory entries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/image_store.hpp"

namespace kaplore::dos {

struct FatGeometry {
    uint64_t base = 0;  // byte offset of the volume in the image (a partition's start)
    uint32_t bytes_per_sector = 0, sectors_per_cluster = 0, reserved = 0, fats = 0;
    uint32_t root_entries = 0, sectors_per_fat = 0, total_sectors = 0;
    uint32_t clusters = 0;  // data clusters, numbered 2 to clusters + 1
    int bits = 12;          // 12, 16 or 32
    // FAT32 only: the root directory's first cluster, the sectors of the free-space summary
    // and of the boot sector's backup (0: none), and the one table in use when the copies
    // are not mirrored (else every copy is written).
    uint32_t root_cluster = 0, info_sector = 0, backup_sector = 0;
    int active_fat = -1;
    std::string label;      // from the boot sector, blank-trimmed; empty for none

    uint32_t cluster_bytes() const { return bytes_per_sector * sectors_per_cluster; }
    uint64_t fat_offset(uint32_t copy) const {
        return base + uint64_t(reserved + copy * sectors_per_fat) * bytes_per_sector;
    }
    uint64_t root_offset() const { return fat_offset(fats); }
    uint32_t root_bytes() const { return root_entries * 32; }
    uint64_t data_offset() const {
        uint64_t root_sectors = (uint64_t(root_bytes()) + bytes_per_sector - 1) / bytes_per_sector;
        return root_offset() + root_sectors * bytes_per_sector;
    }
    uint64_t cluster_offset(uint32_t cluster) const { return data_offset() + uint64_t(cluster - 2) * cluster_bytes(); }
    bool valid_cluster(uint32_t c) const { return c >= 2 && c < clusters + 2; }
    bool root_is_chain() const { return bits == 32; }
    uint64_t sector_offset(uint32_t sector) const { return base + uint64_t(sector) * bytes_per_sector; }
    // An entry's first cluster: FAT32 keeps its high half at byte 20.
    uint32_t first_cluster(const uint8_t* raw) const;
    void set_first_cluster(uint8_t* raw, uint32_t cluster) const;
};

// Finds the FAT volume of an image: an unpartitioned volume, or a FAT partition of a master
// boot record (`partition` counts the FAT partitions from 1; 0: the whole image, else the
// first). False, with the reason, for anything else.
bool find_fat_volume(ImageStore& image, FatGeometry& geometry, std::string& problem, int partition = 0);

// The allocation table of one volume, decoded from its first copy.
class FatTable {
public:
    void load(std::vector<uint8_t> bytes, const FatGeometry& geometry);
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    uint32_t get(uint32_t cluster) const;
    void set(uint32_t cluster, uint32_t value);
    bool end_of_chain(uint32_t value) const { return value >= (end_mark() & ~7u); }
    uint32_t end_mark() const { return bits_ == 12 ? 0xFFFu : bits_ == 16 ? 0xFFFFu : 0x0FFFFFFFu; }

    // The bytes changed since the table was loaded or last written back, [first, end): only
    // those sectors go back into the image, as DOS writes them (a FAT32 table is megabytes).
    struct Changed {
        std::size_t first = 0, end = 0;
        bool empty() const { return first >= end; }
    };
    Changed changed() const { return {changed_first_, changed_end_}; }
    void written_back() { changed_first_ = changed_end_ = 0; }

private:
    void mark(std::size_t at, std::size_t count);

    std::vector<uint8_t> bytes_;
    int bits_ = 12;
    std::size_t changed_first_ = 0, changed_end_ = 0;
};

namespace fat_entry {
constexpr std::size_t size = 32;
constexpr uint8_t end = 0x00, deleted = 0xE5, long_name = 0x0F;
// "README.TXT" as the 11 bytes of an entry, and back.
std::string to_raw(std::string_view name);
std::string from_raw(const uint8_t* raw);
uint16_t get16(const uint8_t* p);
uint32_t get32(const uint8_t* p);
void put16(uint8_t* p, uint16_t v);
void put32(uint8_t* p, uint32_t v);
}  // namespace fat_entry

}  // namespace kaplore::dos
