/*
 * Hands the engine's buffer requests to the tracked allocator; a request too big for it yields
 * null instead.
 */
#include "install/tracked_allocation.hpp"

#include "mem/allocator.hpp"

namespace kaplore::install {

void* TrackedAllocation::allocate(std::size_t bytes, const char* tag) {
    // The cast below keeps 16 bits: without this test 0x10001 bytes would become a request for 1.
    if (bytes > 0xFFFF) return nullptr;
    return allocator_.s_calloc(uint16_t(bytes), 1, tag);
}

void TrackedAllocation::release(void* block) {
    if (block) allocator_.s_free(&block);
}

}  // namespace kaplore::install
