// The engine's buffers from the tracked allocator, each recorded under its purpose tag; as for
// every tagged block, a shortage ends the run with the allocator's out-of-memory report.
#pragma once
#include <cstddef>

#include "format/allocation.hpp"

namespace kaplore::mem {
class Allocator;
}

namespace kaplore::install {

class TrackedAllocation final : public format::Allocation {
public:
    explicit TrackedAllocation(mem::Allocator& allocator) : allocator_(allocator) {}
    void* allocate(std::size_t bytes, const char* tag) override;
    void release(void* block) override;
    // The run releases with a mode 8 call; whatever is left goes back with the allocator.
    bool release_when_destroyed() const override { return false; }

private:
    mem::Allocator& allocator_;
};

}  // namespace kaplore::install
