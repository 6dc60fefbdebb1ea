/*
 * Serves buffers straight from the C heap, zero-filled and ignoring the purpose tag.
 */
#include "press/allocation.hpp"

#include <cstdlib>

namespace kaplore::press {

// Zero bytes become one, so null means only a shortage.
void* HeapAllocation::allocate(std::size_t bytes, const char*) { return std::calloc(1, bytes ? bytes : 1); }

void HeapAllocation::release(void* block) { std::free(block); }

}  // namespace kaplore::press
