// The lh5 encoder: LZSS over the 8192-byte dictionary with a cost-driven (near optimal) parse
// on hash chains, and static Huffman blocks chosen by merging chunks while that saves bits.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace kaplore::format {

// Levels trade time for size: the lowest searches and parses least, the highest gives the
// smallest output. The default is the level whose output stays smaller than jlha's on every
// file of bench/engine.sh's corpus in no more CPU time per byte.
constexpr int min_level = 1, max_level = 5, default_level = 2;

// The unframed lh5 bit stream for `data`, ending with the padding byte the decoder's
// read-ahead needs (so an empty input gives one byte). `level` is min_level to max_level.
std::vector<uint8_t> lh5_encode(std::span<const uint8_t> data, int level = default_level);

}  // namespace kaplore::format
