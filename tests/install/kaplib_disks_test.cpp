// End to end: a disk set made by the kaplib tool, a split file across three disks among others.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "install/engine_fixture.hpp"

namespace kaplore::engine_test {
namespace {

// KAPLIB_BIN wins over the build directory. If it names a file that does not exist, the result is
// empty, with no fall back to the built tool, and the test is skipped.
std::string kaplib_binary() {
    const char* bin = std::getenv("KAPLIB_BIN");
    std::string path = bin ? bin : KAPLORE_BINARY_DIR "/kaplib";
    return fs::exists(path) ? path : std::string();
}

// The fixed seed gives the same bytes in each run. Random bytes hardly compress, so the file keeps
// its size on the disks.
std::string noise(std::size_t size) {
    std::mt19937 random(42);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(random() & 0xFF);
    return bytes;
}

TEST(KaplibDisks, ASetWithASplitFileInstallsWhenEachDiskIsPutInAsAskedFor) {
    std::string kaplib = kaplib_binary();
    if (kaplib.empty()) GTEST_SKIP() << "no kaplib binary (KAPLIB_BIN)";
    Distribution d;
    fs::path sources = d.dir.subdir("sources");
    std::string first = sample_text(5000, 1), big = noise(90000), last = sample_text(800, 2);
    d.write(sources / "FIRST.TXT", first);
    d.write(sources / "BIG.BIN", big);
    d.write(sources / "LAST.TXT", last);
    fs::path set = d.dir.path() / "set";
    std::string command = "'" + kaplib + "' disks --out '" + set.string() +
                          "' --capacity 40000 --product 'Test Product' --version 1.0 '" +
                          (sources / "FIRST.TXT").string() + "' '" + (sources / "BIG.BIN").string() + "' '" +
                          (sources / "LAST.TXT").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    int disks = 0;
    // Disks are counted by probing DISK1, DISK2 and so on up to the first gap, and each one is
    // copied to the drive's disk of the same number.
    while (fs::exists(set / ("DISK" + std::to_string(disks + 1)))) {
        ++disks;
        for (const auto& entry : fs::directory_iterator(set / ("DISK" + std::to_string(disks))))
            fs::copy_file(entry.path(), d.disk(disks) / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
    // 90000 bytes that do not shrink cannot fit on two disks of 40000, so BIG.BIN must reach a
    // third.
    ASSERT_GE(disks, 3);
    std::ifstream in(set / "DISKS.TXT");
    std::stringstream blocks;
    blocks << in.rdbuf();

    std::string keys;
    // Starts at 2 because disk 1 is already in the drive: three disks need two changes.
    for (int n = 2; n <= disks; ++n) keys += "CTRL-F4 ENTER ";
    Outcome o = d.run(project() + blocks.str(), keys);
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_EQ(d.read_c("APP/FIRST.TXT"), first);
    EXPECT_TRUE(d.read_c("APP/BIG.BIN") == big) << "BIG.BIN differs";
    EXPECT_EQ(d.read_c("APP/LAST.TXT"), last);
}

}  // namespace
}  // namespace kaplore::engine_test
