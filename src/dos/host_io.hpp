// Whole reads and writes of host files at an offset, going on after an interrupted or short
// call: what the image code needs of pread and pwrite.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kaplore::dos {

// False on an error, or when the file ends before `count` bytes.
bool pread_full(int fd, void* out, std::size_t count, uint64_t offset);
// False on an error, or when the host disk takes no more.
bool pwrite_full(int fd, const void* in, std::size_t count, uint64_t offset);

}  // namespace kaplore::dos
