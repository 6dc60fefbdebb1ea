/*
 * Turns the raw bytes of a disk image into a checked FAT geometry, and reads and edits the table
 * entries and directory names that depend on it. find_fat_volume tries sector 0 as a volume's boot
 * sector and, when that fails, as a partition table whose chosen partition goes through the same
 * parser. The bit width settled there decides how FatTable packs its entries and whether a
 * directory entry carries a high cluster half. FatTable edits its bytes in memory and notes the
 * changed range; load must come before get or set.
 */
#include "dos/fat_layout.hpp"

#include <algorithm>
#include <array>

namespace kaplore::dos {

using namespace fat_entry;

namespace {

// Partition tables count in units of 512 bytes, whatever sector size the volume inside declares
// for itself.
constexpr uint32_t sector = 512;
constexpr uint32_t fat16_limit = 65525;       // from here on a volume is FAT32
constexpr uint32_t fat32_limit = 0x0FFFFFF5;  // clusters 2 to this + 1 stay below the reserved values

bool power_of_two(uint32_t v) { return v && !(v & (v - 1)); }

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// FAT32's extended parameters: a boot sector with no 16-bit table size and no fixed root.
bool parse_fat32(const uint8_t* b, FatGeometry& g, std::string& problem) {
    g.sectors_per_fat = get32(b + 36);
    g.root_cluster = get32(b + 44);
    g.info_sector = get16(b + 48);
    g.backup_sector = get16(b + 50);
    uint16_t flags = get16(b + 40);
    // Bit 7 says that one table is in use, and the low four bits say which: flags 0x0081 give
    // active_fat 1, which needs at least two tables. With the bit clear active_fat stays -1 and
    // passes the check below.
    if (flags & 0x80) g.active_fat = flags & 0x0F;
    if (g.sectors_per_fat == 0 || get16(b + 42) != 0 || g.active_fat >= int(g.fats)) {
        problem = "its FAT32 boot sector is of an unknown version or names no table";
        return false;
    }
    // A sector outside the reserved area would land in the tables or the data, so it counts as
    // absent. 0 can mean that because sector 0 is the boot sector itself.
    if (g.info_sector >= g.reserved || g.info_sector == 0xFFFF) g.info_sector = 0;
    if (g.backup_sector >= g.reserved || g.backup_sector == 0xFFFF) g.backup_sector = 0;
    return true;
}

// Sectors from the volume's start to its first data cluster. With 1 reserved sector, two tables of
// 9 and 224 root entries (14 sectors) that is 1 + 18 + 14 = 33.
uint64_t data_sectors_before(const FatGeometry& g) { return (g.data_offset() - g.base) / g.bytes_per_sector; }

// The boot sector's parameter block, at `base`. Every field that sizes a later read is
// checked here, so that a hostile image cannot make one absurd.
bool parse_boot(const uint8_t* b, uint64_t base, uint64_t image_size, FatGeometry& g, std::string& problem) {
    // find_fat_volume may parse twice into the same geometry, so nothing of a failed first attempt
    // may remain.
    g = FatGeometry{};
    g.base = base;
    g.bytes_per_sector = get16(b + 11);
    g.sectors_per_cluster = b[13];
    g.reserved = get16(b + 14);
    g.fats = b[16];
    g.root_entries = get16(b + 17);
    g.total_sectors = get16(b + 19) ? get16(b + 19) : get32(b + 32);
    g.sectors_per_fat = get16(b + 22);
    uint8_t media = b[21];
    // FAT32 leaves both 16-bit fields at zero. A zero table size beside a nonzero root count is
    // not FAT32, and is refused once parse_fat32 has had its chance to supply the 32-bit size.
    bool fat32 = g.sectors_per_fat == 0 && g.root_entries == 0;
    bool sane = (g.bytes_per_sector == 512 || g.bytes_per_sector == 1024 || g.bytes_per_sector == 2048 ||
                 g.bytes_per_sector == 4096) &&
                power_of_two(g.sectors_per_cluster) && g.cluster_bytes() <= 65536 && g.reserved >= 1 && g.fats >= 1 &&
                g.fats <= 4 && (fat32 || g.root_entries > 0) && g.total_sectors > 0 &&
                (media == 0xF0 || media >= 0xF8);
    if (!sane) {
        problem = "its boot sector holds no FAT parameters";
        return false;
    }
    if (fat32 && !parse_fat32(b, g, problem)) return false;
    if (g.sectors_per_fat == 0) {
        problem = "its boot sector holds no FAT parameters";
        return false;
    }
    uint64_t data_sector = data_sectors_before(g);
    // Sectors that fill no whole cluster are dropped. The comparison comes first because the
    // unsigned subtraction would wrap. 2880 sectors with 33 before the data and one sector per
    // cluster give 2847 clusters.
    uint64_t clusters = data_sector < g.total_sectors ? (g.total_sectors - data_sector) / g.sectors_per_cluster : 0;
    if (clusters < 1) {
        problem = "its boot sector leaves no room for data";
        return false;
    }
    if (!fat32 && clusters >= fat16_limit) {
        problem = "it counts more clusters than a FAT16 table can number";
        return false;
    }
    if (clusters > fat32_limit) clusters = fat32_limit;  // what FAT32's 28 bits can number
    g.clusters = uint32_t(clusters);
    // Between FAT12 and FAT16 the cluster count alone decides: 2847 clusters mean 12 bits, 4085
    // mean 16.
    g.bits = fat32 ? 32 : clusters < 4085 ? 12 : 16;
    // Entries 0 and 1 stand for no cluster, hence the two extra. Nine sectors of 512 bytes hold
    // 3072 entries of 12 bits, enough for 2849. FatTable indexes its bytes unchecked and relies on
    // this.
    uint64_t fat_entries = uint64_t(g.sectors_per_fat) * g.bytes_per_sector * 8 / uint64_t(g.bits);
    if (fat_entries < clusters + 2) {
        problem = "its allocation table is smaller than its clusters need";
        return false;
    }
    // Only the start of the data area has to lie within the image; one cut short further on still
    // passes.
    if (g.data_offset() > image_size) {
        problem = "the image is cut short before its first file";
        return false;
    }
    // valid_cluster compares with g.clusters, so this test has to wait until the count is set.
    if (fat32 && !g.valid_cluster(g.root_cluster)) {
        problem = "its root directory starts outside the volume";
        return false;
    }
    const uint8_t* extended = b + (fat32 ? 64 : 36);
    if (extended[2] == 0x29) g.label = trimmed(std::string(reinterpret_cast<const char*>(extended + 7), 11));
    if (g.label == "NO NAME") g.label.clear();
    return true;
}

// The type only picks the partition; the width of its table still comes from the cluster count in
// parse_boot.
bool fat_partition_type(uint8_t type) {
    return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0B || type == 0x0C || type == 0x0E;
}

}  // namespace

namespace fat_entry {

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) { return uint32_t(get16(p)) | (uint32_t(get16(p + 2)) << 16); }
void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void put32(uint8_t* p, uint32_t v) { put16(p, uint16_t(v)), put16(p + 2, uint16_t(v >> 16)); }

std::string to_raw(std::string_view name) {
    std::string raw(11, ' ');
    if (name == "." || name == "..") return raw.replace(0, name.size(), name);
    // The name splits at its first dot, and each part is cut to its field and padded with blanks:
    // "README.TXT" becomes "README", two blanks, "TXT". The dot entries are handled above because
    // this split would leave them blank.
    auto dot = name.find('.');
    auto base = name.substr(0, dot);
    auto ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    raw.replace(0, std::min<std::size_t>(base.size(), 8), base.substr(0, 8));
    raw.replace(8, std::min<std::size_t>(ext.size(), 3), ext.substr(0, 3));
    // A name that really starts with 0xE5 would read as a deleted entry, so 0x05 stands in for it
    // on disk; from_raw turns it back.
    if (uint8_t(raw[0]) == deleted) raw[0] = char(0x05);
    return raw;
}

std::string from_raw(const uint8_t* raw) {
    std::string base = trimmed(std::string(reinterpret_cast<const char*>(raw), 8));
    std::string ext = trimmed(std::string(reinterpret_cast<const char*>(raw + 8), 3));
    if (!base.empty() && uint8_t(base[0]) == 0x05) base[0] = char(deleted);
    return ext.empty() ? base : base + "." + ext;
}

}  // namespace fat_entry

uint32_t FatGeometry::first_cluster(const uint8_t* raw) const {
    ConstRawEntry entry(raw);
    return entry.cluster_low() | (bits == 32 ? uint32_t(entry.cluster_high()) << 16 : 0);
}

void FatGeometry::set_first_cluster(uint8_t* raw, uint32_t cluster) const {
    RawEntry entry(raw);
    entry.set_cluster_low(uint16_t(cluster));
    if (bits == 32) entry.set_cluster_high(uint16_t(cluster >> 16));
}

namespace {

std::string ordinal(int n) {
    static const char* const names[] = {"first", "second", "third", "fourth"};
    return n >= 1 && n <= 4 ? names[n - 1] : "partition " + std::to_string(n) + " of the";
}

// The `wanted`th FAT partition of a master boot record (1: the first).
bool find_fat_partition(ImageStore& image, const uint8_t* mbr, int wanted, FatGeometry& geometry,
                        std::string& problem) {
    std::string which = "its " + ordinal(wanted) + " FAT partition";
    int seen = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* part = mbr + 446 + 16 * i;
        uint32_t first = get32(part + 8);
        // The order of the tests matters: seen goes up only for a usable FAT partition. With
        // wanted 2, the first match makes it 1 and is passed over, and the second makes it 2 and
        // is taken.
        if (!fat_partition_type(part[4]) || first == 0 || ++seen < wanted) continue;
        std::array<uint8_t, sector> inner{};
        uint64_t base = uint64_t(first) * sector;
        if (!image.read(base, inner.data(), inner.size())) {
            problem = which + " lies past the end of the image";
            return false;
        }
        if (!parse_boot(inner.data(), base, image.size(), geometry, problem)) {
            problem = which + ": " + problem;
            return false;
        }
        return true;
    }
    // An empty reason tells find_fat_volume that there was no FAT partition at all, and it then
    // picks the wording.
    problem = seen ? "it has no " + ordinal(wanted) + " FAT partition (it has " + std::to_string(seen) + ")" : "";
    return false;
}

}  // namespace

bool find_fat_volume(ImageStore& image, FatGeometry& geometry, std::string& problem, int partition) {
    std::array<uint8_t, sector> boot{};
    if (!image.read(0, boot.data(), boot.size())) {
        problem = "it is too small to be a disk image";
        return false;
    }
    // The volume is tried first because a boot sector can carry the same 55 AA ending as a
    // partition table. When a partition is found afterwards, problem still holds this attempt's
    // reason, so it means something only on a false result.
    if (parse_boot(boot.data(), 0, image.size(), geometry, problem)) {
        if (partition == 0) return true;
        problem = "it is one volume with no partition table";
        return false;
    }
    if (boot[510] != 0x55 || boot[511] != 0xAA) {
        if (partition) problem = "it has no partition table";
        return false;
    }
    std::string as_volume = problem;  // the better reason when no partition table is there either
    if (find_fat_partition(image, boot.data(), partition ? partition : 1, geometry, problem)) return true;
    if (problem.empty()) problem = partition ? "it has no FAT partition" : as_volume;
    return false;
}

void FatTable::load(std::vector<uint8_t> bytes, const FatGeometry& geometry) {
    bytes_ = std::move(bytes);
    bits_ = geometry.bits;
    written_back();
}

void FatTable::mark(std::size_t at, std::size_t count) {
    // An empty range is replaced, not widened, or its 0 would pull in the table's start. Otherwise
    // one range spans all changes: bytes 10 to 12 and 3000 to 3002 become 10 to 3002.
    if (changed_first_ >= changed_end_) {
        changed_first_ = at, changed_end_ = at + count;
        return;
    }
    changed_first_ = std::min(changed_first_, at);
    changed_end_ = std::max(changed_end_, at + count);
}

uint32_t FatTable::get(uint32_t cluster) const {
    if (bits_ == 32) return get32(&bytes_[std::size_t(cluster) * 4]) & 0x0FFFFFFFu;
    if (bits_ == 16) return get16(&bytes_[std::size_t(cluster) * 2]);
    // Two 12-bit entries share three bytes. Cluster 4 starts at byte 6 and takes the low 12 bits
    // of the pair there; cluster 5 starts at byte 7 and takes the high 12.
    std::size_t at = std::size_t(cluster) * 3 / 2;
    uint16_t pair = get16(&bytes_[at]);
    return cluster & 1 ? pair >> 4 : pair & 0xFFF;
}

void FatTable::set(uint32_t cluster, uint32_t value) {
    if (bits_ == 32) {  // the top four bits are reserved: kept as they were
        uint8_t* at = &bytes_[std::size_t(cluster) * 4];
        mark(std::size_t(cluster) * 4, 4);
        return put32(at, (get32(at) & 0xF0000000u) | (value & 0x0FFFFFFFu));
    }
    if (bits_ == 16) {
        mark(std::size_t(cluster) * 2, 2);
        return put16(&bytes_[std::size_t(cluster) * 2], uint16_t(value));
    }
    std::size_t at = std::size_t(cluster) * 3 / 2;
    mark(at, 2);
    uint16_t pair = get16(&bytes_[at]);
    // The four bits kept here belong to the neighbouring cluster's entry, which a plain 16-bit
    // store would damage.
    pair = cluster & 1 ? uint16_t((pair & 0x000F) | (value << 4)) : uint16_t((pair & 0xF000) | (value & 0xFFF));
    put16(&bytes_[at], pair);
}

}  // namespace kaplore::dos
