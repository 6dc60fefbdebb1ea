/*
 * Cuts data into runs of up to 4094 bytes with a CRC behind each, and checks and undoes that
 * framing. The functions keep no state. strip_checks takes two bytes off every block without
 * testing its size, so blocks_check must have passed on the same bytes first.
 */
#include "format/framing.hpp"

#include <algorithm>
#include <cstring>

#include "format/crc.hpp"

namespace kaplore::format {

using format::crc_start;
using format::updcrc;

std::vector<uint8_t> frame_stream(std::span<const uint8_t> data) {
    std::vector<uint8_t> out;
    out.reserve(framed_size(data.size()));
    for (std::size_t at = 0; at < data.size(); at += frame_data) {
        std::size_t n = std::min(frame_data, data.size() - at);
        out.insert(out.end(), data.begin() + at, data.begin() + at + n);
        uint16_t crc = updcrc(crc_start, data.data() + at, n);
        out.push_back(uint8_t(crc >> 8));
        out.push_back(uint8_t(crc));
    }
    return out;
}

std::size_t framed_size(std::size_t data_bytes) {
    // The division rounds up, because a short last block needs its check too: 4095 data bytes make
    // two blocks, 4099 bytes stored.
    return data_bytes + 2 * ((data_bytes + frame_data - 1) / frame_data);
}

std::size_t data_capacity(std::size_t stored) {
    std::size_t full = stored / frame_block, rest = stored % frame_block;
    // A rest of one or two bytes has no room for data. For 4099 stored bytes: 4094 + (3 - 2) =
    // 4095.
    return full * frame_data + (rest > 2 ? rest - 2 : 0);
}

bool blocks_check(std::span<const uint8_t> stored) {
    for (std::size_t at = 0; at < stored.size(); at += frame_block) {
        std::size_t n = std::min(frame_block, stored.size() - at);
        if (n < 2 || updcrc(crc_start, stored.data() + at, n) != 0) return false;
    }
    return true;
}

std::size_t strip_checks(std::span<uint8_t> stored) {
    std::size_t out = 0;
    for (std::size_t at = 0; at < stored.size(); at += frame_block) {
        std::size_t n = std::min(frame_block, stored.size() - at) - 2;
        // Source and target overlap, since the gap is just two bytes per block passed, so memcpy
        // would not do.
        std::memmove(stored.data() + out, stored.data() + at, n);
        out += n;
    }
    return out;
}

}  // namespace kaplore::format
