/*
 * Builds blank FAT disk images and writes them to a host file: FAT12 floppies from a table of
 * standard sizes, and FAT16 hard disks with a partition table and one partition. Either formatter
 * fills a zeroed buffer with the boot sector, both FAT copies and, when a label is given, a volume
 * entry opening the root directory, then writes it in one go. A hard disk is first sized by a
 * search for the cluster size and FAT length that suit its sector count. Errors come back as a
 * message, and an empty string means success.
 */
#include "dos/fat_format.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "dos/fat_layout.hpp"
#include "dos/machine.hpp"

namespace kaplore::dos {

using namespace fat_entry;

namespace {

constexpr uint32_t sector = 512;
constexpr uint8_t fats = 2;

// Upper-cased and blank-padded to 11 bytes; characters DOS refuses in a label become '_'.
std::string label_field(const std::string& label) {
    // "My.Disk" becomes "MY_DISK" and four blanks. The test for control characters must come
    // before strchr, which would also match a zero byte, as the string's terminator.
    std::string field;
    for (char c : label.substr(0, 11)) {
        auto u = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
        field += (u < 0x20 || std::strchr("\"*+,./:;<=>?[\\]|", u)) ? '_' : char(u);
    }
    field.resize(11, ' ');
    return field;
}

// Expects a zeroed sector: the fields not set here, such as the hidden sector count, stay 0. The
// jump lands on byte 62 (2 + 0x3C), just past the FAT type text at 54.
void boot_sector(uint8_t* b, const FloppyGeometry& g, const std::string& label) {
    const uint8_t jump[] = {0xEB, 0x3C, 0x90};
    std::memcpy(b, jump, 3);
    std::memcpy(b + 3, "KAPLORE ", 8);
    put16(b + 11, sector);
    b[13] = g.sectors_per_cluster;
    put16(b + 14, 1);  // reserved: the boot sector
    b[16] = fats;
    put16(b + 17, g.root_entries);
    put16(b + 19, g.total_sectors);
    b[21] = g.media;
    put16(b + 22, g.sectors_per_fat);
    put16(b + 24, g.sectors_per_track);
    put16(b + 26, g.heads);
    b[38] = 0x29;  // the extended fields follow
    // The volume serial number is the current time, so images made within the same second share
    // it.
    put32(b + 39, uint32_t(std::time(nullptr)));
    std::memcpy(b + 43, (label.empty() ? std::string("NO NAME    ") : label_field(label)).data(), 11);
    std::memcpy(b + 54, "FAT12   ", 8);
    b[510] = 0x55;
    b[511] = 0xAA;
}

// The sizes of a FAT16 volume of `sectors` sectors: the smallest cluster that keeps the count
// of clusters within FAT16's, and the FAT that many clusters need.
struct Fat16Layout {
    uint8_t sectors_per_cluster = 0;  // 0: no FAT16 volume fits
    uint16_t sectors_per_fat = 0;
};
constexpr uint16_t hard_disk_root_entries = 512;
// The cluster count alone decides the FAT type: below 4085 a volume is read as FAT12. Clusters are
// numbered from 2, so 65524 of them end at 0xFFF5, under the values FAT16 reserves.
constexpr uint32_t fat16_min_clusters = 4085, fat16_max_clusters = 65524;

// For 100000 sectors, one sector per cluster gives 99185 clusters, too many. Two per cluster start
// at 49982 clusters, which need a FAT of 196 sectors; that leaves 49787 clusters, which still fit
// it, so the result is {2, 196}.
Fat16Layout fat16_layout(uint32_t sectors) {
    uint32_t fixed = 1 + hard_disk_root_entries * 32 / sector;
    for (uint32_t spc = 1; spc <= 64; spc *= 2) {
        uint32_t fat = 1, clusters = 0;
        for (;;) {  // a larger FAT leaves fewer clusters; settles in a step or two
            if (fixed + fats * fat >= sectors) return {};
            clusters = (sectors - fixed - fats * fat) / spc;
            uint32_t need = ((clusters + 2) * 2 + sector - 1) / sector;
            if (need <= fat) break;
            fat = need;
        }
        // Larger clusters would only lower the count further, so the search ends here.
        if (clusters < fat16_min_clusters) return {};
        if (clusters <= fat16_max_clusters) return {uint8_t(spc), uint16_t(fat)};
    }
    return {};
}

// A cylinder-head-sector address as a partition entry holds it (cylinders past 1023 as 1023).
void put_chs(uint8_t* at, uint32_t lba) {
    uint32_t cylinder = std::min<uint32_t>(lba / (hard_disk_track_sectors * hard_disk_heads), 1023);
    at[0] = uint8_t(lba / hard_disk_track_sectors % hard_disk_heads);
    // Sectors count from 1 and take the low six bits; the top two bits hold bits 8 and 9 of the
    // cylinder, so cylinder 1023 adds 0xC0 here and 0xFF in the next byte.
    at[1] = uint8_t((lba % hard_disk_track_sectors + 1) | (cylinder >> 8) << 6);
    at[2] = uint8_t(cylinder);
}

// Fills the first of the four partition entries; the other three stay zero, which marks them
// unused.
void partition_table(uint8_t* mbr, uint32_t first, uint32_t count) {
    uint8_t* entry = mbr + 0x1BE;
    entry[0] = 0x80;  // active
    put_chs(entry + 1, first);
    entry[4] = count < 0x10000 ? 0x04 : 0x06;  // FAT16 under 32 MB, else the large FAT16 of DOS 4
    put_chs(entry + 5, first + count - 1);
    put32(entry + 8, first);
    put32(entry + 12, count);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
}

void hard_disk_boot_sector(uint8_t* b, uint32_t sectors, const Fat16Layout& layout, const std::string& label) {
    const uint8_t jump[] = {0xEB, 0x3C, 0x90};
    std::memcpy(b, jump, 3);
    std::memcpy(b + 3, "KAPLORE ", 8);
    put16(b + 11, sector);
    b[13] = layout.sectors_per_cluster;
    put16(b + 14, 1);
    b[16] = fats;
    put16(b + 17, hard_disk_root_entries);
    // The 16-bit count is 0 when the volume has 65536 sectors or more, and the 32-bit count at
    // byte 32 then holds it. The partition type changes at the same limit.
    put16(b + 19, sectors < 0x10000 ? uint16_t(sectors) : 0);
    b[21] = 0xF8;
    put16(b + 22, layout.sectors_per_fat);
    put16(b + 24, hard_disk_track_sectors);
    put16(b + 26, hard_disk_heads);
    put32(b + 28, hard_disk_track_sectors);  // hidden: the first track, before the partition
    put32(b + 32, sectors < 0x10000 ? 0 : sectors);
    b[36] = 0x80;  // the first hard disk
    b[38] = 0x29;
    put32(b + 39, uint32_t(std::time(nullptr)));
    std::memcpy(b + 43, (label.empty() ? std::string("NO NAME    ") : label_field(label)).data(), 11);
    std::memcpy(b + 54, "FAT16   ", 8);
    b[510] = 0x55;
    b[511] = 0xAA;
}

}  // namespace

// A 1.44 MB disk has 2880 - 1 - 18 - 14 = 2847 clusters: boot sector, two FATs of 9 and a root of
// 14 sectors come off first.
uint32_t FloppyGeometry::clusters() const {
    uint32_t root_sectors = (uint32_t(root_entries) * 32 + sector - 1) / sector;
    return (total_sectors - 1u - fats * uint32_t(sectors_per_fat) - root_sectors) / sectors_per_cluster;
}

// After the name, a row holds total sectors, sectors per track, heads, sectors per cluster, root
// entries, media byte and sectors per FAT. Rows must stay in ascending capacity for
// smallest_floppy_for, and below 4085 clusters, as the images are FAT12.
const std::vector<FloppyGeometry>& floppy_geometries() {
    static const std::vector<FloppyGeometry> all = {
        {"160 KB", 320, 8, 1, 1, 64, 0xFE, 1},     {"180 KB", 360, 9, 1, 1, 64, 0xFC, 2},
        {"320 KB", 640, 8, 2, 2, 112, 0xFF, 1},    {"360 KB", 720, 9, 2, 2, 112, 0xFD, 2},
        {"720 KB", 1440, 9, 2, 2, 112, 0xF9, 3},   {"1.2 MB", 2400, 15, 2, 1, 224, 0xF9, 7},
        {"1.44 MB", 2880, 18, 2, 1, 224, 0xF0, 9}, {"2.88 MB", 5760, 36, 2, 2, 240, 0xF0, 9},
    };
    return all;
}

// Takes the first row that is large enough, and returns null when even the largest is too small.
// The pointer stays valid for the whole run.
const FloppyGeometry* smallest_floppy_for(uint64_t bytes) {
    for (const auto& g : floppy_geometries())
        if (g.data_bytes() >= bytes) return &g;
    return nullptr;
}

std::string format_floppy_image(const std::string& path, const FloppyGeometry& g, const std::string& label) {
    std::vector<uint8_t> image(g.image_bytes(), 0);
    boot_sector(image.data(), g, label);
    for (uint32_t copy = 0; copy < fats; ++copy) {
        uint8_t* fat = image.data() + sector * (1 + copy * g.sectors_per_fat);
        fat[0] = g.media;  // entries 0 and 1: the media byte, then end marks
        fat[1] = 0xFF;
        fat[2] = 0xFF;
    }
    if (!label.empty()) {
        uint8_t* root = image.data() + sector * (1 + fats * g.sectors_per_fat);
        std::memcpy(root, label_field(label).data(), 11);
        RawEntry(root).set_attributes(attr::volume);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the test below.
    out.close();
    if (!out) return "cannot write '" + path + "': " + std::strerror(errno);
    return {};
}

// Tries one cylinder more at a time, leaving out the first track as format_hard_disk_image does,
// so that both agree on what fits. The smallest partition that passes has 4152 sectors: 33 fixed
// and two FATs of 17 leave 4085 clusters.
uint32_t hard_disk_min_cylinders() {
    uint32_t cylinders = 1;
    while (fat16_layout(cylinders * hard_disk_track_sectors * hard_disk_heads - hard_disk_track_sectors)
               .sectors_per_cluster == 0)
        ++cylinders;
    return cylinders;
}

std::string format_hard_disk_image(const std::string& path, uint32_t cylinders, const std::string& label) {
    if (cylinders == 0 || cylinders > hard_disk_max_cylinders) return "a hard disk has 1 to 1024 cylinders";
    uint32_t total = cylinders * hard_disk_track_sectors * hard_disk_heads;
    uint32_t first = hard_disk_track_sectors, count = total - first;
    Fat16Layout layout = fat16_layout(count);
    if (layout.sectors_per_cluster == 0) return "too small for a FAT16 hard disk";
    // Everything up to the data area; the rest of the image is zeros, left as a hole.
    uint32_t root = first + 1 + fats * uint32_t(layout.sectors_per_fat);
    std::vector<uint8_t> head(std::size_t(root + hard_disk_root_entries * 32 / sector) * sector, 0);
    partition_table(head.data(), first, count);
    hard_disk_boot_sector(head.data() + first * sector, count, layout, label);
    for (uint32_t copy = 0; copy < fats; ++copy) {
        uint8_t* fat = head.data() + sector * (first + 1 + copy * layout.sectors_per_fat);
        fat[0] = 0xF8;  // entries 0 and 1: the media byte, then end marks
        fat[1] = fat[2] = fat[3] = 0xFF;
    }
    if (!label.empty()) {
        uint8_t* entry = head.data() + std::size_t(root) * sector;
        std::memcpy(entry, label_field(label).data(), 11);
        RawEntry(entry).set_attributes(attr::volume);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    out.close();
    std::error_code ec;
    // Extends the file to its full size once the head is written and closed; the added bytes read
    // as zeros, which mean free clusters' empty data.
    if (out) std::filesystem::resize_file(path, uint64_t(total) * sector, ec);
    if (!out || ec) return "cannot write '" + path + "': " + (ec ? ec.message() : std::strerror(errno));
    return {};
}

}  // namespace kaplore::dos
