// Rewrites a library as a level-0 .lzh archive of the same streams, so that other tools can be
// timed on exactly the data the installer expands: each compressed sub-file becomes an -lh5-
// member (its block check bytes and the padding byte removed), each stored one an -lh0- member. The CRC-16 an .lzh
// header carries is not the library's, so it is computed from the original file, found by the
// sub-file's name in SOURCE_DIR. For bench/library_files.sh; the exit code is 1 on any problem.
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "format/library.hpp"
#include "format/framing.hpp"

using namespace kaplore;
using Bytes = std::vector<uint8_t>;

namespace {

// The CRC of the .lzh format: polynomial 0xA001 (reflected 0x8005), starting from 0.
uint16_t crc16_arc(const Bytes& data) {
    static const auto table = [] {
        std::array<uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i);
            for (int k = 0; k < 8; ++k) c = c & 1 ? uint16_t(c >> 1 ^ 0xA001) : uint16_t(c >> 1);
            t[i] = c;
        }
        return t;
    }();
    uint16_t crc = 0;
    for (uint8_t b : data) crc = uint16_t(crc >> 8 ^ table[(crc ^ b) & 0xFF]);
    return crc;
}

void put_le(Bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

bool read_file(const std::string& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void append_member(Bytes& archive, const format::SubfileHeader& h, const Bytes& stream, const Bytes& original) {
    Bytes m = {'-', 'l', 'h', uint8_t(h.compressed() ? '5' : '0'), '-'};
    put_le(m, uint32_t(stream.size()), 4);
    put_le(m, uint32_t(original.size()), 4);
    put_le(m, uint32_t(h.date) << 16 | h.time, 4);
    m.push_back(0x20);  // attribute: archive
    m.push_back(0);     // header level 0
    std::string name = h.name;
    m.push_back(uint8_t(name.size()));
    m.insert(m.end(), name.begin(), name.end());
    put_le(m, crc16_arc(original), 2);
    uint8_t sum = 0;
    for (uint8_t b : m) sum = uint8_t(sum + b);
    archive.push_back(uint8_t(m.size()));
    archive.push_back(sum);
    archive.insert(archive.end(), m.begin(), m.end());
    archive.insert(archive.end(), stream.begin(), stream.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: lib_to_lzh LIBRARY SOURCE_DIR OUT.lzh\n");
        return 2;
    }
    Bytes library, archive;
    if (!read_file(argv[1], library)) {
        std::fprintf(stderr, "lib_to_lzh: cannot read %s\n", argv[1]);
        return 1;
    }
    for (std::size_t at = 0; at + format::subfile_header_size <= library.size();) {
        format::SubfileHeader h;
        if (format::decode_subfile_header(std::span(library.data() + at, format::subfile_header_size), h) != format::HeaderProblem::none) break;
        std::size_t data = at + format::subfile_header_size;
        if (data + h.stored_size > library.size()) break;
        Bytes stream(library.begin() + long(data), library.begin() + long(data + h.stored_size));
        // The packer ends a stream with one byte for the decoder's read-ahead; other
        // extractors take a byte after the stream's end as damage.
        if (h.compressed()) stream.resize(format::strip_checks(stream) - 1);
        Bytes original;
        if (!read_file(std::string(argv[2]) + "/" + h.name, original) || original.size() != h.expanded_size) {
            std::fprintf(stderr, "lib_to_lzh: no original of %s in %s\n", h.name.c_str(), argv[2]);
            return 1;
        }
        append_member(archive, h, stream, original);
        at = data + h.stored_size;
    }
    archive.push_back(0);  // end of archive
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    return out ? 0 : 1;
}
