// Cross-checks with independent LHA implementations: lhasa decodes our streams, and we decode
// the -lh5- streams that jlha makes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "press_fixture.hpp"

namespace kaplore::format::testing {
namespace {

namespace fs = std::filesystem;

bool have(const char* program) {
    // command -v is part of the shell, so its exit status tells whether the program is on the
    // path. The name goes in unquoted: pass plain names only.
    std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// CRC-16/ARC, the check LHA keeps of the original data.
uint16_t crc16_arc(const Bytes& d) {
    uint16_t c = 0;
    for (uint8_t b : d) {
        c ^= b;
        // Lowest bit first, so the polynomial is in its reversed form 0xA001 and the start value
        // is 0; the single byte 1 gives 0xC0C1.
        for (int i = 0; i < 8; ++i) c = (c & 1) ? uint16_t((c >> 1) ^ 0xA001) : uint16_t(c >> 1);
    }
    return c;
}

void put_le(Bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
uint32_t get_le(const Bytes& b, std::size_t at, int n) {
    uint32_t v = 0;
    // From the highest byte down; at() throws when the field reaches past the end of the archive.
    for (int i = n; i-- > 0;) v = v << 8 | b.at(at + std::size_t(i));
    return v;
}

// A one-member level-0 .lzh archive holding an -lh5- stream.
Bytes lzh_level0(const Bytes& stream, const Bytes& original) {
    const std::string name = "DATA.BIN";
    // h leaves out the first two bytes, size and sum, since both are worked out from the rest.
    // With the 8-letter name it holds 5 + 12 + 3 + 8 + 2 = 30 bytes, so the stream starts at 32.
    Bytes h = {'-', 'l', 'h', '5', '-'};
    put_le(h, uint32_t(stream.size()), 4);
    put_le(h, uint32_t(original.size()), 4);
    put_le(h, 0x2B216000, 4);
    h.push_back(0x20);  // attribute
    h.push_back(0);     // level 0
    h.push_back(uint8_t(name.size()));
    h.insert(h.end(), name.begin(), name.end());
    put_le(h, crc16_arc(original), 2);
    uint8_t sum = 0;
    for (uint8_t b : h) sum = uint8_t(sum + b);
    Bytes out = {uint8_t(h.size()), sum};
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), stream.begin(), stream.end());
    out.push_back(0);  // end of archive
    return out;
}

// The method and packed data of the first member of a level 0, 1 or 2 archive.
bool first_member(const Bytes& a, std::string& method, Bytes& data) {
    if (a.size() < 22) return false;
    method.assign(a.begin() + 2, a.begin() + 7);
    uint32_t packed = get_le(a, 7, 4);
    int level = a[20];
    std::size_t at;
    if (level == 2) {
        // At level 2 the first two bytes hold the size of the whole header; at levels 0 and 1 the
        // first byte leaves out itself and the sum byte, hence the + 2 below.
        at = get_le(a, 0, 2);
    } else {
        at = std::size_t(a[0]) + 2;
        if (level == 1) {
            // Extended headers follow the base header, each ending with the next one's size.
            for (uint32_t ext = get_le(a, at - 2, 2); ext != 0;) {
                // At level 1 the packed size counts the extended headers as well, so each one is
                // taken off while `at` moves past it. A size of 0 ends the chain.
                packed -= ext;
                at += ext;
                ext = get_le(a, at - 2, 2);
            }
        }
    }
    if (at + packed > a.size()) return false;
    data.assign(a.begin() + long(at), a.begin() + long(at + packed));
    return true;
}

struct TempDir {
    fs::path path;
    TempDir() {
        // The process id keeps test programs that run at the same time apart.
        path = fs::temp_directory_path() / ("press-peers-" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void write(const fs::path& p, const Bytes& b) {
    // The temporary closes at the end of the statement, so the data is in the file before another
    // program reads it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
Bytes read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::pair<std::string, Bytes>> samples() {
    Bytes runs;
    // Run lengths go from 0 to 299, on both sides of the longest match of 256.
    for (int i = 0; i < 2000; ++i) runs.insert(runs.end(), std::size_t(i % 300), uint8_t(i * 7));
    Bytes program = read("/proc/self/exe");
    program.resize(std::min<std::size_t>(program.size(), 600000));
    return {{"one byte", Bytes{42}},
            {"4095 text", text_bytes(4095)},
            {"8193 text", text_bytes(8193)},
            {"repeated byte", Bytes(70000, 0)},
            {"runs", runs},
            {"random", random_bytes(50000)},
            {"program", program},
            {"long text", text_bytes(400000, 4)}};
}

TEST(Peers, LhasaDecodesOurStreams) {
    if (!have("lhasa")) GTEST_SKIP() << "lhasa is not installed";
    TempDir dir;
    for (const auto& [name, data] : samples()) {
        fs::path archive = dir.path / "ours.lzh", out = dir.path / "out.bin";
        write(archive, lzh_level0(lh5_encode(data), data));
        // p sends the member to standard output and q drops the banner, so out.bin holds the data
        // alone.
        std::string cmd = "lhasa pq '" + archive.string() + "' > '" + out.string() + "' 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << name;
        EXPECT_TRUE(read(out) == data) << name;
    }
}

TEST(Peers, LhasaDecodesEveryLevel) {
    if (!have("lhasa")) GTEST_SKIP() << "lhasa is not installed";
    TempDir dir;
    auto all = samples();
    for (int level = min_level; level <= max_level; ++level) {
        // Picked by place in samples(): runs, program and long text. A sample put in before them
        // shifts the choice.
        for (const auto& [name, data] : {all[4], all[6], all[7]}) {
            fs::path archive = dir.path / "ours.lzh", out = dir.path / "out.bin";
            write(archive, lzh_level0(lh5_encode(data, level), data));
            std::string cmd = "lhasa pq '" + archive.string() + "' > '" + out.string() + "' 2>/dev/null";
            EXPECT_EQ(std::system(cmd.c_str()), 0) << name << " level " << level;
            EXPECT_TRUE(read(out) == data) << name << " level " << level;
        }
    }
}

TEST(Peers, WeDecodeJlhaStreams) {
    if (!have("jlha")) GTEST_SKIP() << "jlha is not installed";
    TempDir dir;
    PressHarness h;
    int decoded = 0;
    for (const auto& [name, data] : samples()) {
        // Without this, an archive left from the last sample could be taken for the new one.
        fs::remove(dir.path / "in.lzh");
        write(dir.path / "data.bin", data);
        std::string cmd = "cd '" + dir.path.string() + "' && jlha co5 in.lzh data.bin >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << name;
        std::string method;
        Bytes stream;
        ASSERT_TRUE(first_member(read(dir.path / "in.lzh"), method, stream)) << name;
        if (method != "-lh5-") continue;  // jlha stores what it cannot shrink
        stream.push_back(0);              // the padding our packer adds after every stream
        Result r = h.decode(frame_stream(stream), uint32_t(data.size()));
        EXPECT_TRUE(r.errors.empty()) << name << ": " << (r.errors.empty() ? "" : r.errors[0]);
        EXPECT_TRUE(r.output == data) << name;
        ++decoded;
    }
    // At least 5 of the 8 samples must really be decoded, so that skipped ones can't let the test
    // pass with nothing checked.
    EXPECT_GE(decoded, 5);
}

}  // namespace
}  // namespace kaplore::format::testing
