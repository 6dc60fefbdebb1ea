// The on-disk layout of a FAT12, FAT16 or FAT32 volume: the boot sector's parameters (checked
// before anything else is read), the allocation table, and 32-byte directory entries.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dos/image_store.hpp"
#include "dos/machine.hpp"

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
    // An entry's first cluster: FAT32 keeps its high half in the entry too.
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

// The fields of one 32-byte directory entry, named: a view over bytes kept elsewhere (a
// directory read whole, a slot). `Byte` is const for a view that only reads.
template <class Byte>
class BasicRawEntry {
    static constexpr bool writable = !std::is_const_v<Byte>;

public:
    // Where each field lies.
    static constexpr std::size_t name_at = 0, ext_at = 8, attributes_at = 11, created_tenths_at = 13,
                                 created_time_at = 14, created_date_at = 16, accessed_date_at = 18,
                                 cluster_high_at = 20, time_at = 22, date_at = 24, cluster_low_at = 26,
                                 size_at = 28;

    explicit BasicRawEntry(Byte* raw) : raw_(raw) {}

    // The first name byte, which also marks the directory's end and deleted entries.
    uint8_t mark() const { return raw_[name_at]; }
    bool end() const { return mark() == fat_entry::end; }
    bool deleted() const { return mark() == fat_entry::deleted; }
    uint8_t attributes() const { return raw_[attributes_at]; }
    bool long_name_part() const { return attributes() == fat_entry::long_name; }
    bool directory() const { return attributes() & attr::directory; }
    bool label() const { return attributes() & attr::volume; }
    // Neither free, deleted, part of a long name nor the volume label: what find first shows.
    bool shown() const { return !end() && !deleted() && !long_name_part() && !label(); }
    std::string name() const { return fat_entry::from_raw(raw_); }
    uint16_t time() const { return fat_entry::get16(raw_ + time_at); }
    uint16_t date() const { return fat_entry::get16(raw_ + date_at); }
    uint16_t created_time() const { return fat_entry::get16(raw_ + created_time_at); }
    uint16_t created_date() const { return fat_entry::get16(raw_ + created_date_at); }
    uint16_t cluster_high() const { return fat_entry::get16(raw_ + cluster_high_at); }
    uint16_t cluster_low() const { return fat_entry::get16(raw_ + cluster_low_at); }
    uint32_t size() const { return fat_entry::get32(raw_ + size_at); }

    void set_mark(uint8_t mark) requires writable { raw_[name_at] = mark; }
    // "README.TXT" into the name and extension fields.
    void set_name(std::string_view name) requires writable {
        auto raw = fat_entry::to_raw(name);
        std::copy(raw.begin(), raw.end(), raw_ + name_at);
    }
    void set_attributes(uint8_t attributes) requires writable { raw_[attributes_at] = attributes; }
    void set_time(uint16_t time) requires writable { fat_entry::put16(raw_ + time_at, time); }
    void set_date(uint16_t date) requires writable { fat_entry::put16(raw_ + date_at, date); }
    void set_created(uint8_t tenths, uint16_t time, uint16_t date) requires writable {
        raw_[created_tenths_at] = tenths;
        fat_entry::put16(raw_ + created_time_at, time);
        fat_entry::put16(raw_ + created_date_at, date);
    }
    void set_accessed_date(uint16_t date) requires writable { fat_entry::put16(raw_ + accessed_date_at, date); }
    void set_cluster_high(uint16_t high) requires writable { fat_entry::put16(raw_ + cluster_high_at, high); }
    void set_cluster_low(uint16_t low) requires writable { fat_entry::put16(raw_ + cluster_low_at, low); }
    void set_size(uint32_t size) requires writable { fat_entry::put32(raw_ + size_at, size); }

private:
    Byte* raw_;
};

using RawEntry = BasicRawEntry<uint8_t>;
using ConstRawEntry = BasicRawEntry<const uint8_t>;

}  // namespace kaplore::dos
