// What a FAT volume asks of its image: a file's neighbouring clusters in one read or write,
// directory sectors kept until the volume is written back and then written once each, the
// neighbours together; and the sector cache those rest on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dos/fat_format.hpp"
#include "dos/fat_layout.hpp"
#include "dos/fat_volume.hpp"
#include "dos/sector_cache.hpp"

namespace kaplore::dos::testing {
namespace {

namespace fs = std::filesystem;

// A writable image in memory that counts the calls made of it.
class CountingImage : public ImageStore {
public:
    struct Call {
        uint64_t offset;
        std::size_t count;
    };
    explicit CountingImage(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}
    uint64_t size() const override { return bytes.size(); }
    bool read_only() const override { return false; }
    bool read(uint64_t offset, void* out, std::size_t count) override {
        if (offset > bytes.size() || count > bytes.size() - offset) return false;
        reads.push_back({offset, count});
        std::memcpy(out, bytes.data() + offset, count);
        return true;
    }
    bool write(uint64_t offset, const void* in, std::size_t count) override {
        if (offset > bytes.size() || count > bytes.size() - offset || offset + count > refuse_from) return false;
        writes.push_back({offset, count});
        std::memcpy(bytes.data() + offset, in, count);
        return true;
    }
    std::string commit() override {
        ++commits;
        return {};
    }

    std::vector<uint8_t> bytes;
    std::vector<Call> reads, writes;
    int commits = 0;
    uint64_t refuse_from = UINT64_MAX;  // writes that reach past here fail (a host disk full)
};

std::string pattern(std::size_t size, unsigned seed) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = char('a' + (i * 13 + i / 509 + seed) % 26);
    return text;
}

class ImageRuns : public ::testing::Test {
protected:
    void SetUp() override {
        auto path = fs::temp_directory_path() / ("kaplore-runs-" + std::to_string(::getpid()) + ".img");
        ASSERT_EQ(format_hard_disk_image(path.string(), hard_disk_min_cylinders() + 4, ""), "");
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::remove(path);
        auto counting = std::make_unique<CountingImage>(std::move(bytes));
        image = counting.get();
        std::string problem;
        ASSERT_TRUE(find_fat_volume(*image, geometry, problem)) << problem;
        volume = fat_volume(std::move(counting), problem);
        ASSERT_TRUE(volume) << problem;
        image->reads.clear();
    }

    std::string write_file(const DirPath& dir, const std::string& name, const std::string& text, std::size_t piece) {
        std::unique_ptr<VolumeFile> file;
        EXPECT_EQ(volume->create(dir, name, 0, true, file), ok);
        if (!file) return {};
        for (std::size_t at = 0; at < text.size(); at += piece) {
            std::size_t n = std::min(piece, text.size() - at), written = 0;
            EXPECT_EQ(file->write(text.data() + at, n, written), ok);
            EXPECT_EQ(written, n);
        }
        EXPECT_EQ(file->close(), ok);
        return text;
    }
    std::string read_file(const DirPath& dir, const std::string& name, std::size_t piece) {
        std::unique_ptr<VolumeFile> file;
        EXPECT_EQ(volume->open(dir, name, open_mode::read, file), ok);
        if (!file) return {};
        std::string text, buffer(piece, '\0');
        std::size_t got = 0;
        do {
            got = 0;
            EXPECT_EQ(file->read(buffer.data(), piece, got), ok);
            text.append(buffer, 0, got);
        } while (got == piece);
        file->close();
        return text;
    }
    // Written back, then mounted again from the same bytes.
    void remount() {
        ASSERT_EQ(volume->commit(), "");
        auto counting = std::make_unique<CountingImage>(image->bytes);
        image = counting.get();
        std::string problem;
        volume = fat_volume(std::move(counting), problem);
        ASSERT_TRUE(volume) << problem;
    }
    // The calls that reached the data area (the files' clusters and the subdirectories).
    std::size_t data_calls(const std::vector<CountingImage::Call>& calls) const {
        std::size_t n = 0;
        for (auto& c : calls) n += c.offset >= geometry.data_offset();
        return n;
    }

    CountingImage* image = nullptr;
    FatGeometry geometry;
    std::unique_ptr<Volume> volume;
};

TEST_F(ImageRuns, AFileOfNeighbouringClustersIsWrittenAndReadInOneCallEach) {
    uint32_t cs = geometry.cluster_bytes();
    std::string text = pattern(cs * 24 + 100, 1);
    image->writes.clear();
    write_file({}, "BIG.DAT", text, text.size());
    EXPECT_EQ(data_calls(image->writes), 1u);
    image->reads.clear();
    EXPECT_EQ(read_file({}, "BIG.DAT", text.size() + 1), text);
    EXPECT_EQ(data_calls(image->reads), 1u);
}

// Free space in pieces: a file written across them goes to the right clusters, a piece per
// call, and reads back whole through the volume and after it is mounted again.
TEST_F(ImageRuns, AFileAcrossPiecesOfFreeSpaceReadsBackAsWritten) {
    uint32_t cs = geometry.cluster_bytes();
    for (int i = 0; i < 8; ++i) write_file({}, "F" + std::to_string(i), pattern(cs * (i % 3 + 1), i), cs);
    for (int i = 0; i < 8; i += 2) ASSERT_EQ(volume->remove({}, "F" + std::to_string(i)), ok);
    remount();  // allocation starts from the volume's first cluster again: through the holes
    std::string text = pattern(cs * 30 + 7, 9);
    image->writes.clear();
    // Pieces that start and end inside clusters: 7 pieces over 5 runs of free clusters.
    write_file({}, "SPREAD.DAT", text, cs * 5 + 333);
    std::size_t calls = data_calls(image->writes);
    EXPECT_GE(calls, 8u);   // more calls than pieces: the free space is in pieces
    EXPECT_LE(calls, 12u);  // far fewer than its 31 clusters
    EXPECT_EQ(read_file({}, "SPREAD.DAT", text.size()), text);
    EXPECT_EQ(read_file({}, "SPREAD.DAT", cs / 2 + 1), text);
    EXPECT_EQ(read_file({}, "F3", cs), pattern(cs * 1, 3));

    remount();
    EXPECT_EQ(read_file({}, "SPREAD.DAT", text.size()), text);
    EXPECT_EQ(read_file({}, "F5", cs), pattern(cs * 3, 5));
}

// A file of many entries: each entry is written twice (made, then closed with its size), yet
// no directory sector reaches the image before the volume is written back, and then once.
TEST_F(ImageRuns, DirectorySectorsReachTheImageOnceWhenTheVolumeIsWrittenBack) {
    ASSERT_EQ(volume->mkdir({}, "APP"), ok);
    image->writes.clear();
    for (int i = 0; i < 200; ++i) write_file({"APP"}, "E" + std::to_string(i) + ".TXT", "", 1);
    EXPECT_TRUE(image->writes.empty());
    Lookup found;
    ASSERT_EQ(volume->lookup({"APP"}, "E199.TXT", found), ok);
    ASSERT_TRUE(found.entry);  // what is kept is seen

    ASSERT_EQ(volume->commit(), "");
    EXPECT_EQ(image->commits, 1);
    // 200 entries and the dot entries are 13 sectors of APP's clusters, and the root's one
    // sector; with the table's sectors that makes a few calls, each sector written once.
    std::set<uint64_t> sectors;
    for (auto& w : image->writes)
        for (uint64_t s = w.offset / 512; s * 512 < w.offset + w.count; ++s)
            EXPECT_TRUE(sectors.insert(s).second) << "sector " << s << " written twice";
    EXPECT_LE(image->writes.size(), 2u + geometry.fats + 1);

    std::string problem;
    auto again = fat_volume(std::make_unique<CountingImage>(image->bytes), problem);
    ASSERT_TRUE(again) << problem;
    std::vector<VolumeEntry> entries;
    ASSERT_EQ(again->list({"APP"}, entries), ok);
    EXPECT_EQ(entries.size(), 202u);
}

// A write the image refuses: the file keeps no cluster beyond its size, so the volume is not
// found damaged (chains that disagree with their sizes) when it is mounted again.
TEST_F(ImageRuns, AWriteTheImageRefusesLeavesNoClusterBehind) {
    uint32_t cs = geometry.cluster_bytes();
    write_file({}, "FIRST.DAT", pattern(cs + 1, 1), cs);
    std::unique_ptr<VolumeFile> file;
    ASSERT_EQ(volume->create({}, "CUT.DAT", 0, true, file), ok);
    std::string text = pattern(cs * 3, 2);
    std::size_t written = 0;
    ASSERT_EQ(file->write(text.data(), cs, written), ok);
    image->refuse_from = geometry.data_offset() + uint64_t(cs) * 2;  // the next file clusters
    written = 0;
    EXPECT_EQ(file->write(text.data() + cs, text.size() - cs, written), err_write_fault);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(file->size(), cs);
    ASSERT_EQ(file->close(), ok);
    image->refuse_from = UINT64_MAX;

    remount();
    EXPECT_EQ(read_file({}, "CUT.DAT", text.size()), text.substr(0, cs));
    EXPECT_EQ(read_file({}, "FIRST.DAT", cs * 2), pattern(cs + 1, 1));
    std::unique_ptr<VolumeFile> more;
    EXPECT_EQ(volume->create({}, "MORE.DAT", 0, true, more), ok) << "the volume was found damaged";
    ASSERT_TRUE(more);
    ASSERT_EQ(more->close(), ok);
}

TEST(SectorCache, KeepsUntilTheFlushAndAWriteThroughIsNotUndoneByIt) {
    auto inner = std::make_unique<CountingImage>(std::vector<uint8_t>(4096 + 100, 'o'));
    CountingImage& image = *inner;
    SectorCache cache(std::move(inner));
    ASSERT_TRUE(cache.keep(510, "abcd", 4));  // across two sectors
    ASSERT_TRUE(cache.keep(4096 + 98, "zz", 2));  // the image's short last sector
    EXPECT_FALSE(cache.keep(4096 + 99, "zz", 2));  // past the end
    EXPECT_TRUE(image.writes.empty());
    EXPECT_EQ(cache.kept_sectors(), 3u);
    char seen[8] = {};
    ASSERT_TRUE(cache.read(508, seen, 8));
    EXPECT_EQ(std::string(seen, 8), "ooabcdoo");

    ASSERT_TRUE(cache.write(511, "XY", 2));  // a file's bytes over what is kept
    EXPECT_EQ(image.writes.size(), 1u);
    ASSERT_TRUE(cache.flush());
    EXPECT_EQ(cache.kept_sectors(), 0u);
    ASSERT_EQ(image.writes.size(), 3u);  // the two neighbours in one call, the last sector alone
    EXPECT_EQ(image.writes[1].offset, 0u);
    EXPECT_EQ(image.writes[1].count, 1024u);
    EXPECT_EQ(image.writes[2].count, 100u - 0u);
    EXPECT_EQ(std::string(image.bytes.begin() + 508, image.bytes.begin() + 516), "ooaXYdoo");
    EXPECT_EQ(std::string(image.bytes.end() - 3, image.bytes.end()), "ozz");
}

TEST(SectorCache, WhatItKeepsStaysBounded) {
    const std::size_t sectors = SectorCache::most_kept + 10;
    auto inner = std::make_unique<CountingImage>(std::vector<uint8_t>(sectors * 512, 0));
    CountingImage& image = *inner;
    SectorCache cache(std::move(inner));
    for (std::size_t s = 0; s < sectors; ++s) ASSERT_TRUE(cache.keep(s * 512, "k", 1));
    EXPECT_LE(cache.kept_sectors(), SectorCache::most_kept);
    ASSERT_TRUE(cache.flush());
    for (std::size_t s = 0; s < sectors; ++s) ASSERT_EQ(image.bytes[s * 512], 'k') << s;
}

}  // namespace
}  // namespace kaplore::dos::testing
