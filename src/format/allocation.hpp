// Where the engine's buffers and tables come from: the plain heap (the library tool), or the
// installer's tracked allocator (install/tracked_allocation.hpp), each block with its tag.
#pragma once
#include <cstddef>

namespace kaplore::format {

class Allocation {
public:
    virtual ~Allocation() = default;
    // A zero-filled block of `bytes` (at most 65535), or null when memory is short.
    virtual void* allocate(std::size_t bytes, const char* tag) = 0;
    // Releases a block from allocate; null is ignored.
    virtual void release(void* block) = 0;
    // Whether an engine destroyed while set up must release its blocks itself.
    virtual bool release_when_destroyed() const { return true; }
};

class HeapAllocation final : public Allocation {
public:
    void* allocate(std::size_t bytes, const char* tag) override;
    void release(void* block) override;
};

}  // namespace kaplore::format
