// The framing of stored compressed data: 4096-byte blocks counted from a fragment's first
// stored byte, each 4094 data bytes (fewer in the last) followed by their CRC-16, high byte first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kaplore::format {

constexpr std::size_t frame_block = 4096;
constexpr std::size_t frame_data = frame_block - 2;

// The stored form of `data` as one fragment.
std::vector<uint8_t> frame_stream(std::span<const uint8_t> data);

// Stored bytes needed for `data_bytes` data bytes, and the data bytes that fit in `stored` bytes.
std::size_t framed_size(std::size_t data_bytes);
std::size_t data_capacity(std::size_t stored);

// True when every block of a stored piece that starts on the grid checks (CRC over the block,
// check bytes included, is 0, and no block is shorter than its check bytes).
bool blocks_check(std::span<const uint8_t> stored);

// Removes the check bytes of a stored piece in place; returns the data bytes left in front.
std::size_t strip_checks(std::span<uint8_t> stored);

}  // namespace kaplore::format
