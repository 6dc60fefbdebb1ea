// Where the engine's buffers and tables come from: the installer's tracked allocator (each
// block with its purpose tag), or the plain heap for the library tool.
#pragma once
#include <cstddef>

namespace kaplore::mem {
class Allocator;
}

namespace kaplore::press {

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

// Blocks from the tracked allocator, each recorded under its purpose tag; as for every tagged
// block, a shortage ends the run with the allocator's out-of-memory report.
class TrackedAllocation final : public Allocation {
public:
    explicit TrackedAllocation(mem::Allocator& allocator) : allocator_(allocator) {}
    void* allocate(std::size_t bytes, const char* tag) override;
    void release(void* block) override;
    // The run releases with a mode 8 call; whatever is left goes back with the allocator.
    bool release_when_destroyed() const override { return false; }

private:
    mem::Allocator& allocator_;
};

}  // namespace kaplore::press
