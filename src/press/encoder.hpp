// The lh5 encoder: LZSS over the 8192-byte dictionary with a cost-driven (near optimal) parse
// on hash chains, and static Huffman blocks chosen by merging chunks while that saves bits.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace kaplore::press {

// The unframed lh5 bit stream for `data`, ending with the padding byte the decoder's
// read-ahead needs (so an empty input gives one byte).
std::vector<uint8_t> lh5_encode(std::span<const uint8_t> data);

}  // namespace kaplore::press
