#include "press/crc.hpp"

#include <algorithm>
#include <array>

namespace kaplore::press {

namespace {

// Entry i is i << 8 shifted left eight times, XORed with the polynomial whenever the bit
// shifted out was 1. Built at compile time: nothing to allocate, nothing to fail.
constexpr std::array<uint16_t, 256> make_table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i << 8;
        for (int bit = 0; bit < 8; ++bit) value = (value & 0x8000) ? (value << 1) ^ 0x1021 : value << 1;
        table[i] = uint16_t(value);
    }
    return table;
}

// Table k gives the effect of a byte followed by k zero bytes, so eight bytes take one step.
constexpr std::array<std::array<uint16_t, 256>, 8> make_slices() {
    std::array<std::array<uint16_t, 256>, 8> t{};
    t[0] = make_table();
    for (unsigned k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i) t[k][i] = uint16_t((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
    return t;
}

constexpr auto slices = make_slices();
constexpr const std::array<uint16_t, 256>& crc_table = slices[0];

}  // namespace

uint16_t updcrc(uint16_t crc, const void* data, std::size_t count) {
    auto* p = static_cast<const uint8_t*>(data);
    for (; count >= 8; count -= 8, p += 8) {
        crc = uint16_t(slices[7][p[0] ^ (crc >> 8)] ^ slices[6][p[1] ^ (crc & 0xFF)] ^ slices[5][p[2]] ^
                       slices[4][p[3]] ^ slices[3][p[4]] ^ slices[2][p[5]] ^ slices[1][p[6]] ^ slices[0][p[7]]);
    }
    for (; count > 0; --count, ++p) crc = uint16_t((crc << 8) ^ crc_table[(crc >> 8) ^ *p]);
    return crc;
}

uint16_t crc_file_range(int handle, uint32_t length, const ChunkReader& read, std::span<uint8_t> buffer) {
    uint16_t crc = crc_start;
    while (length > 0 && !buffer.empty()) {
        std::size_t want = std::min<std::size_t>(length, buffer.size());
        std::size_t got = read(handle, buffer.data(), want);
        crc = updcrc(crc, buffer.data(), std::min(got, want));
        if (got < want) break;
        length -= uint32_t(want);
    }
    return crc;
}

}  // namespace kaplore::press
