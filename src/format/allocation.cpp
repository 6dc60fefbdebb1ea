/*
 * Hands requests to calloc and free; the tag is unused.
 */
#include "format/allocation.hpp"

#include <cstdlib>

namespace kaplore::format {

// calloc may give null for zero bytes, which would look like short memory.
void* HeapAllocation::allocate(std::size_t bytes, const char*) { return std::calloc(1, bytes ? bytes : 1); }

void HeapAllocation::release(void* block) { std::free(block); }

}  // namespace kaplore::format
