// Disk images made at test time by independent tools (mtools, dosfstools), machines built over
// them, and the same tools reading back what the machine wrote.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dos/machine.hpp"
#include "support/machine_fixture.hpp"
#include "support/process.hpp"

namespace kaplore::images {

namespace fs = std::filesystem;
using testing::shell_quoted;

inline bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Skips the test, naming the package, when a tool is missing.
#define REQUIRE_IMAGE_TOOLS()                                                                        \
    do {                                                                                             \
        for (const char* tool : {"mformat", "mcopy", "mdir", "mtype", "mattrib"})                    \
            if (!have_tool(tool)) GTEST_SKIP() << tool << " is missing (Debian package mtools)";     \
        for (const char* tool : {"mkfs.fat", "fsck.fat"})                                            \
            if (!have_tool(tool)) GTEST_SKIP() << tool << " is missing (Debian package dosfstools)"; \
    } while (0)

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first `count` bytes of a file from `offset` (fewer at its end): a large sparse image is
// compared where it was written, not read whole.
inline std::string slurp_part(const fs::path& path, uint64_t offset, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::string text(count, '\0');
    in.read(text.data(), std::streamsize(count));
    text.resize(std::size_t(in.gcount()));
    return text;
}

inline void spit(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a shell command quietly; true when it succeeded.
inline bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A 34 MB hard disk made by dosfstools: a master boot record with one FAT16 partition of 65536
// sectors from sector 2048 (1 MB in), 69 cylinders of 16 heads and 63 sectors for an emulator.
constexpr uint64_t partition_start = 2048;  // sectors
inline bool make_partitioned(const fs::path& image) {
    if (!sh("truncate -s 34M " + testing::shell_quoted(image.string()) + " && mkfs.fat -F 16 --offset " +
            std::to_string(partition_start) + " " + testing::shell_quoted(image.string()) + " 32768"))
        return false;
    std::string bytes = slurp(image);
    auto* mbr = reinterpret_cast<unsigned char*>(bytes.data());
    unsigned char* entry = mbr + 446;
    std::fill(entry, entry + 64, 0);
    entry[4] = 0x06;  // FAT16, over 32 MB
    uint32_t first = uint32_t(partition_start), count = 65536;
    for (int i = 0; i < 4; ++i) entry[8 + i] = uint8_t(first >> (8 * i)), entry[12 + i] = uint8_t(count >> (8 * i));
    mbr[510] = 0x55, mbr[511] = 0xAA;
    spit(image, bytes);
    return true;
}

// Writes partition table entry `slot` (0 to 3) of the image's first sector: a type and a
// run of sectors.
inline void set_partition(const fs::path& image, int slot, uint8_t type, uint32_t first, uint32_t count) {
    std::fstream io(image, std::ios::binary | std::ios::in | std::ios::out);
    unsigned char entry[16] = {};
    entry[4] = type;
    for (int i = 0; i < 4; ++i) entry[8 + i] = uint8_t(first >> (8 * i)), entry[12 + i] = uint8_t(count >> (8 * i));
    io.seekp(446 + 16 * slot);
    io.write(reinterpret_cast<const char*>(entry), sizeof entry);
    io.seekp(510);
    io.write("\x55\xAA", 2);
}

// A FAT32 volume made by dosfstools with clusters of `cluster_kb`, each with at least the
// 65525 clusters that make a volume FAT32 for every reader: a sparse file, whole or as the
// first partition (type 0Ch) from sector `partition_start`.
inline bool make_fat32(const fs::path& image, int cluster_kb, bool partitioned) {
    uint64_t volume_kb = uint64_t(cluster_kb) * 65600 + 4096;
    uint64_t offset = partitioned ? partition_start : 0;
    std::string path = testing::shell_quoted(image.string());
    if (!sh("truncate -s " + std::to_string(volume_kb * 1024 + offset * 512) + " " + path + " && mkfs.fat -F 32 -s " +
            std::to_string(cluster_kb * 2) + (partitioned ? " --offset " + std::to_string(offset) : "") + " " + path +
            " " + std::to_string(volume_kb)))
        return false;
    if (partitioned) set_partition(image, 0, 0x0C, uint32_t(offset), uint32_t(volume_kb * 2));
    return true;
}

// A disk of two partitions made by hand: FAT16 (32 MB from sector 2048, holding ONE.TXT,
// "first") and then FAT32 of 4 KB clusters from `second_partition`.
constexpr uint32_t second_partition = 2048 + 65536;  // sectors
inline bool make_two_partitions(const fs::path& image) {
    constexpr uint32_t first = 2048, first_count = second_partition - first, second_kb = 4 * 65600 + 4096;
    std::string path = testing::shell_quoted(image.string());
    if (!sh("truncate -s " + std::to_string(uint64_t(second_partition) * 512 + uint64_t(second_kb) * 1024) + " " +
            path + " && mkfs.fat -F 16 --offset " + std::to_string(first) + " " + path + " " +
            std::to_string(first_count / 2) + " && mkfs.fat -F 32 -s 8 --offset " + std::to_string(second_partition) +
            " " + path + " " + std::to_string(second_kb)))
        return false;
    set_partition(image, 0, 0x06, first, first_count);
    set_partition(image, 1, 0x0C, second_partition, second_kb * 2);
    fs::path one = image.parent_path() / "one.txt";
    spit(one, "first");
    return sh("mcopy -i " + testing::shell_quoted(image.string() + "@@" + std::to_string(first * 512)) + " " +
              testing::shell_quoted(one.string()) + " ::ONE.TXT");
}

// The bytes of `image` from `offset` on into `out`, holes kept as holes (a sparse copy).
inline bool copy_sparse_from(const fs::path& image, uint64_t offset, const fs::path& out) {
    int from = ::open(image.c_str(), O_RDONLY), to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = from >= 0 && to >= 0;
    off_t end = ok ? ::lseek(from, 0, SEEK_END) : 0;
    std::vector<char> buffer(1 << 16);
    for (off_t at = off_t(offset); ok && at < end;) {
        off_t data = ::lseek(from, at, SEEK_DATA);
        if (data < 0) break;  // only a hole is left
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        for (at = data; ok && at < hole;) {
            auto n = ::pread(from, buffer.data(), std::size_t(std::min<off_t>(hole - at, off_t(buffer.size()))), at);
            ok = n > 0 && ::pwrite(to, buffer.data(), std::size_t(n), at - off_t(offset)) == n;
            at += n;
        }
    }
    ok = ok && ::ftruncate(to, end - off_t(offset)) == 0;
    if (from >= 0) ::close(from);
    if (to >= 0) ::close(to);
    return ok;
}

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        ::setenv("MTOOLS_NO_VFAT", "0", 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    fs::path at(const std::string& name) const { return dir.path() / name; }
    // mtools' name of a path inside an image, "::DIR/FILE", with the partition's offset.
    static std::string inside(const fs::path& image, const std::string& path, uint64_t offset = 0) {
        std::string where = image.string() + (offset ? "@@" + std::to_string(offset) : "");
        return "-i " + shell_quoted(where) + " " + shell_quoted("::" + path);
    }
    static std::string mtype(const fs::path& image, const std::string& path, uint64_t offset = 0) {
        return testing::run_output("mtype " + inside(image, path, offset) + " 2>/dev/null");
    }
    static std::string mdir(const fs::path& image, const std::string& path, uint64_t offset = 0) {
        return testing::run_output("mdir -b " + inside(image, path, offset) + " 2>/dev/null");
    }
    // fsck.fat -n over the volume (a copy of a partition's bytes for a partitioned disk).
    std::string fsck(const fs::path& image, uint64_t offset = 0) const {
        fs::path volume = image;
        if (offset) {
            volume = at("partition.bin");
            EXPECT_TRUE(copy_sparse_from(image, offset, volume));
        }
        return testing::run_output("fsck.fat -n " + shell_quoted(volume.string()) + " 2>&1; echo \"status $?\"");
    }
    static bool fsck_clean(const std::string& report) {
        // fsck.fat -n exits 0 after some findings it only reports.
        for (const char* finding : {"differ", "Free cluster summary wrong", "long file name"})
            if (report.find(finding) != std::string::npos) return false;
        return report.find("status 0") != std::string::npos;
    }

    // A machine with these drives; C: is a hard disk in a directory unless the test maps it.
    dos::Machine& boot() {
        config.virtual_clock = true;
        if (config.program.empty()) config.program = "A:\\KAPLORE.EXE";
        machine = std::make_unique<dos::Machine>(config);
        return *machine;
    }
    void floppy(int drive, std::vector<fs::path> media, bool writable = false) {
        auto& d = config.drives[drive];
        d.kind = dos::DriveKind::floppy;
        d.media.clear();
        for (auto& m : media) d.media.push_back(m.string());
        d.inserted = 0;
        d.images_writable = writable;
    }
    void hard(int drive, const fs::path& root) {
        config.drives[drive].kind = dos::DriveKind::hard;
        config.drives[drive].root = root.string();
    }
    void shut_down() { machine.reset(); }

    uint16_t read_file(const std::string& path, std::string& text) {
        text.clear();
        int h = -1;
        if (auto e = machine->open(path, dos::open_mode::read, h)) return e;
        char buffer[4096];
        std::size_t got = 0;
        uint16_t e = 0;
        while ((e = machine->read(h, buffer, sizeof buffer, got)) == 0 && got > 0) text.append(buffer, got);
        machine->close(h);
        return e;
    }
    uint16_t write_file(const std::string& path, const std::string& text) {
        int h = -1;
        if (auto e = machine->create(path, 0, h)) return e;
        std::size_t n = 0;
        auto e = machine->write(h, text.data(), text.size(), n);
        auto c = machine->close(h);
        return e ? e : c;
    }

    testing::TempDir dir;
    dos::MachineConfig config;
    std::unique_ptr<dos::Machine> machine;
};

// A text of `size` bytes that differs at every position, so a misplaced cluster shows.
inline std::string pattern_text(std::size_t size, unsigned seed) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = char('A' + (i * 7 + i / 511 + seed) % 26);
    return text;
}

}  // namespace kaplore::images
