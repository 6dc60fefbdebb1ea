// The 16-bit CRC that checks library headers, compressed-data blocks and installed files:
// polynomial 0x1021, most significant bit first, no reflection, no final XOR. Every check in
// this system starts from 0xFFFF; a CRC stored after its data is written high byte first, so
// the CRC over data and stored CRC together is 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace kaplore::format {

constexpr uint16_t crc_start = 0xFFFF;

// The CRC of `count` bytes at `data`, continuing from `crc`: by carry-less multiplication
// where the processor has it (PCLMULQDQ, in 512-bit registers with VPCLMULQDQ), by tables
// elsewhere.
uint16_t updcrc(uint16_t crc, const void* data, std::size_t count);

// The ways of updcrc, for the tests. updcrc_clmul may only be called where clmul_supported(),
// updcrc_wide (the same in 512-bit registers) where wide_supported(); elsewhere they are the
// table way.
uint16_t updcrc_table(uint16_t crc, const void* data, std::size_t count);
uint16_t updcrc_clmul(uint16_t crc, const void* data, std::size_t count);
uint16_t updcrc_wide(uint16_t crc, const void* data, std::size_t count);
bool clmul_supported();
bool wide_supported();

// Reads up to `count` bytes of the open file `handle` into `buffer`; returns the bytes read
// (fewer only at the end of the file). The installer passes its retrying read.
using ChunkReader = std::function<std::size_t(int handle, void* buffer, std::size_t count)>;

// The CRC (start 0xFFFF) of the next `length` bytes of `handle`, read from its current
// position in chunks of `buffer.size()` bytes and then the remainder. A range that ends early
// (the file is shorter) gives the CRC of the bytes that were there.
uint16_t crc_file_range(int handle, uint32_t length, const ChunkReader& read, std::span<uint8_t> buffer);

}  // namespace kaplore::format
