/*
 * Turns the raw bytes of a FAT12 or FAT16 image into checked numbers, and packs and unpacks its
 * small on-disk formats. The search tries sector 0 as a volume's own boot sector and, failing
 * that, as a partition table whose first FAT partition is parsed the same way. The resulting
 * geometry tells the allocation table how wide its entries are. The table works on a copy in
 * memory, so setting an entry does not touch the image.
 */
#include "dos/fat_layout.hpp"

#include <array>

namespace kaplore::dos {

using namespace fat_entry;

namespace {

constexpr uint32_t sector = 512;
constexpr uint32_t fat16_limit = 65525;  // from here on a volume is FAT32

bool power_of_two(uint32_t v) { return v && !(v & (v - 1)); }

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// The boot sector's parameter block, at `base`. Every field that sizes a later read is
// checked here, so that a hostile image cannot make one absurd.
bool parse_boot(const uint8_t* b, uint64_t base, uint64_t image_size, FatGeometry& g, std::string& problem) {
    // The search may parse twice into the same geometry, so nothing from a failed first attempt
    // may remain.
    g = FatGeometry{};
    g.base = base;
    g.bytes_per_sector = get16(b + 11);
    g.sectors_per_cluster = b[13];
    g.reserved = get16(b + 14);
    g.fats = b[16];
    g.root_entries = get16(b + 17);
    // The 16-bit sector count is zero when the volume is too large for it, and the 32-bit field
    // then holds the count.
    g.total_sectors = get16(b + 19) ? get16(b + 19) : get32(b + 32);
    g.sectors_per_fat = get16(b + 22);
    uint8_t media = b[21];
    bool sane = (g.bytes_per_sector == 512 || g.bytes_per_sector == 1024 || g.bytes_per_sector == 2048 ||
                 g.bytes_per_sector == 4096) &&
                power_of_two(g.sectors_per_cluster) && g.cluster_bytes() <= 65536 && g.reserved >= 1 && g.fats >= 1 &&
                g.fats <= 4 && g.root_entries > 0 && g.total_sectors > 0 && (media == 0xF0 || media >= 0xF8);
    if (!sane) {
        // A FAT32 boot sector has no fixed root directory, so it already fails the test above; its
        // zero table size tells it from a sector that is no boot sector.
        problem = g.sectors_per_fat == 0 && get16(b + 11) == 512 && b[16]
                      ? "it is a FAT32 volume (only FAT12 and FAT16 are read)"
                      : "its boot sector holds no FAT parameters";
        return false;
    }
    if (g.sectors_per_fat == 0) {
        problem = "it is a FAT32 volume (only FAT12 and FAT16 are read)";
        return false;
    }
    uint64_t data_sector = (g.data_offset() - base) / g.bytes_per_sector;
    if (data_sector >= g.total_sectors) {
        problem = "its boot sector leaves no room for data";
        return false;
    }
    // A partial cluster at the end is dropped. A 1.44 MB floppy has its data at sector 33, so
    // (2880 - 33) / 1 gives 2847 clusters.
    uint64_t clusters = (g.total_sectors - data_sector) / g.sectors_per_cluster;
    if (clusters < 1) {
        problem = "its boot sector leaves no room for data";
        return false;
    }
    if (clusters >= fat16_limit) {
        problem = "it is a FAT32 volume (only FAT12 and FAT16 are read)";
        return false;
    }
    g.clusters = uint32_t(clusters);
    // The cluster count alone decides the entry width; the type text in the boot sector is not
    // consulted.
    g.bits = clusters < 4085 ? 12 : 16;
    // Entries 0 and 1 are reserved, hence the two extra. Nine sectors of 512 bytes hold 3072
    // twelve-bit entries, enough for the 2849 that 2847 clusters need.
    uint64_t fat_entries = uint64_t(g.sectors_per_fat) * g.bytes_per_sector * 8 / uint64_t(g.bits);
    if (fat_entries < clusters + 2) {
        problem = "its allocation table is smaller than its clusters need";
        return false;
    }
    if (g.data_offset() > image_size) {
        problem = "the image is cut short before its first file";
        return false;
    }
    if (b[38] == 0x29) g.label = trimmed(std::string(reinterpret_cast<const char*>(b + 43), 11));
    if (g.label == "NO NAME") g.label.clear();
    return true;
}

bool fat_partition_type(uint8_t type) { return type == 0x01 || type == 0x04 || type == 0x06 || type == 0x0E; }

}  // namespace

namespace fat_entry {

// These four work byte by byte, low byte first, so neither alignment nor the host's byte order
// matters.
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) { return uint32_t(get16(p)) | (uint32_t(get16(p + 2)) << 16); }
void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void put32(uint8_t* p, uint32_t v) { put16(p, uint16_t(v)), put16(p + 2, uint16_t(v >> 16)); }

// Splits at the first dot and cuts what does not fit: "NOTES.TEXT" becomes "NOTES   TEX". Letters
// are copied as given, not upper-cased.
std::string to_raw(std::string_view name) {
    std::string raw(11, ' ');
    // The dot entries must be caught before the split, which would take their dot for the
    // separator.
    if (name == "." || name == "..") return raw.replace(0, name.size(), name);
    auto dot = name.find('.');
    auto base = name.substr(0, dot);
    auto ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    raw.replace(0, std::min<std::size_t>(base.size(), 8), base.substr(0, 8));
    raw.replace(8, std::min<std::size_t>(ext.size(), 3), ext.substr(0, 3));
    // A name that really starts with 0xE5 would read as a deleted entry, so it is stored as 0x05;
    // from_raw reverses this.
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

bool find_fat_volume(ImageStore& image, FatGeometry& geometry, std::string& problem) {
    std::array<uint8_t, sector> boot{};
    if (!image.read(0, boot.data(), boot.size())) {
        problem = "it is too small to be a disk image";
        return false;
    }
    if (parse_boot(boot.data(), 0, image.size(), geometry, problem)) return true;
    // Without the signature there is no partition table to try, and the reason from parse_boot
    // stands.
    if (boot[510] != 0x55 || boot[511] != 0xAA) return false;
    std::string as_volume = problem;  // the better reason when no partition table is there either
    for (int i = 0; i < 4; ++i) {
        const uint8_t* part = boot.data() + 446 + 16 * i;
        uint32_t first = get32(part + 8);
        // The first usable FAT partition decides the outcome: if it fails to parse, later ones are
        // not tried.
        if (!fat_partition_type(part[4]) || first == 0) continue;
        std::array<uint8_t, sector> inner{};
        // Widened before multiplying, since a partition starting at sector 8388608 already lies 4
        // GB into the image.
        uint64_t base = uint64_t(first) * sector;
        if (!image.read(base, inner.data(), inner.size())) {
            problem = "its first FAT partition lies past the end of the image";
            return false;
        }
        if (!parse_boot(inner.data(), base, image.size(), geometry, problem)) {
            problem = "its first FAT partition: " + problem;
            return false;
        }
        return true;
    }
    problem = as_volume;
    return false;
}

void FatTable::load(std::vector<uint8_t> bytes, const FatGeometry& geometry) {
    bytes_ = std::move(bytes);
    bits_ = geometry.bits;
}

uint32_t FatTable::get(uint32_t cluster) const {
    if (bits_ == 16) return get16(&bytes_[std::size_t(cluster) * 2]);
    // Two 12-bit entries share three bytes. Clusters 2 and 3 lie in bytes 3 to 5: cluster 2 is the
    // low 12 bits of the pair at 3, cluster 3 the high 12 bits of the pair at 4.
    std::size_t at = std::size_t(cluster) * 3 / 2;
    uint16_t pair = get16(&bytes_[at]);
    return cluster & 1 ? pair >> 4 : pair & 0xFFF;
}

void FatTable::set(uint32_t cluster, uint32_t value) {
    if (bits_ == 16) return put16(&bytes_[std::size_t(cluster) * 2], uint16_t(value));
    std::size_t at = std::size_t(cluster) * 3 / 2;
    uint16_t pair = get16(&bytes_[at]);
    // The four bits belonging to the neighbouring cluster are kept. Setting cluster 3 to 0x123
    // leaves the low half of byte 4, which is the top of cluster 2's entry, as it was.
    pair = cluster & 1 ? uint16_t((pair & 0x000F) | (value << 4)) : uint16_t((pair & 0xF000) | (value & 0xFFF));
    put16(&bytes_[at], pair);
}

}  // namespace kaplore::dos
