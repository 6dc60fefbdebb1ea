// Length-limited Huffman codes for the encoder, assigned canonically the way the decoder's
// make_table reads them (shorter codes first, equal lengths in symbol order).
#pragma once
#include <cstdint>

namespace kaplore::format {

constexpr unsigned max_code_length = 16;

// Code lengths (0 for unused symbols) for `count` symbols with the given frequencies, no
// length above `limit`. With fewer than two used symbols every length is 0.
void build_lengths(const uint32_t* frequencies, unsigned count, unsigned limit, uint8_t* lengths);

// The canonical codes for `lengths`, right-aligned.
void make_codes(const uint8_t* lengths, unsigned count, uint16_t* codes);

// Number of symbols with a non-zero frequency; `only` gets the last of them.
unsigned used_symbols(const uint32_t* frequencies, unsigned count, unsigned& only);

}  // namespace kaplore::format
