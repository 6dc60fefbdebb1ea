/*
 * Builds a blank FAT12 floppy image in memory and writes it out in one go. The caller takes a
 * geometry from the table, directly or by the room its files need, and the formatter lays down the
 * boot sector, both allocation tables and, given a label, one root entry. The offsets come from
 * the same geometry fields that the boot sector records.
 */
#include "dos/fat_format.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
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
    std::string field;
    for (char c : label.substr(0, 11)) {
        auto u = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c)));
        field += (u < 0x20 || std::strchr("\"*+,./:;<=>?[\\]|", u)) ? '_' : char(u);
    }
    field.resize(11, ' ');
    return field;
}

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
    put32(b + 39, uint32_t(std::time(nullptr)));
    // An unlabelled disk gets the conventional NO NAME, which parse_boot turns back into an empty
    // label.
    std::memcpy(b + 43, (label.empty() ? std::string("NO NAME    ") : label_field(label)).data(), 11);
    std::memcpy(b + 54, "FAT12   ", 8);
    b[510] = 0x55;
    b[511] = 0xAA;
}

}  // namespace

uint32_t FloppyGeometry::clusters() const {
    // The root directory is rounded up to whole sectors. At 1.44 MB, 224 entries take 7168 bytes
    // or 14 sectors, so 2880 - 1 - 18 - 14 leaves 2847 clusters of one sector.
    uint32_t root_sectors = (uint32_t(root_entries) * 32 + sector - 1) / sector;
    return (total_sectors - 1u - fats * uint32_t(sectors_per_fat) - root_sectors) / sectors_per_cluster;
}

const std::vector<FloppyGeometry>& floppy_geometries() {
    static const std::vector<FloppyGeometry> all = {
        {"160 KB", 320, 8, 1, 1, 64, 0xFE, 1},     {"180 KB", 360, 9, 1, 1, 64, 0xFC, 2},
        {"320 KB", 640, 8, 2, 2, 112, 0xFF, 1},    {"360 KB", 720, 9, 2, 2, 112, 0xFD, 2},
        {"720 KB", 1440, 9, 2, 2, 112, 0xF9, 3},   {"1.2 MB", 2400, 15, 2, 1, 224, 0xF9, 7},
        {"1.44 MB", 2880, 18, 2, 1, 224, 0xF0, 9}, {"2.88 MB", 5760, 36, 2, 2, 240, 0xF0, 9},
    };
    return all;
}

const FloppyGeometry* smallest_floppy_for(uint64_t bytes) {
    // The first fit is the smallest only because the table ascends in size; a new geometry must
    // keep that order.
    for (const auto& g : floppy_geometries())
        if (g.data_bytes() >= bytes) return &g;
    return nullptr;
}

std::string format_floppy_image(const std::string& path, const FloppyGeometry& g, const std::string& label) {
    // Zero already means a free cluster in the tables and the end mark in the root directory, so
    // only the exceptions are written below.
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
        root[11] = attr::volume;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    out.close();
    // Closing first flushes the buffered data, so that a late write failure also shows in this
    // test.
    if (!out) return "cannot write '" + path + "': " + std::strerror(errno);
    return {};
}

}  // namespace kaplore::dos
