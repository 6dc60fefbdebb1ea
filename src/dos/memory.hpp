// The conventional-memory budget the installer's allocations draw on.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kaplore::dos {

class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t bytes) : total_(bytes) {}
    // Takes `bytes` from the budget; false (and nothing taken) when not enough is left.
    bool take(std::size_t bytes) {
        if (bytes > total_ - used_) return false;
        used_ += bytes;
        return true;
    }
    void give(std::size_t bytes) { used_ = bytes > used_ ? 0 : used_ - bytes; }
    std::size_t available() const { return total_ - used_; }
    std::size_t total() const { return total_; }
    std::size_t used() const { return used_; }

private:
    std::size_t total_;
    std::size_t used_ = 0;
};

}  // namespace kaplore::dos
