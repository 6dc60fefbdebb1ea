// The tracked allocator: every dynamic block of the installer, recorded with a purpose tag.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kaplore::run {
class Run;
}

namespace kaplore::mem {

struct BlockRecord {
    void* address = nullptr;  // null marks a free record
    int16_t size = -1;
    int16_t line = -1;
    const char* file = nullptr;
    const char* tag = nullptr;
};

class Allocator {
public:
    static constexpr std::size_t initial_records = 1024;
    static constexpr std::size_t dos_record_size = 16;  // a record's size in the DOS program
    static constexpr std::size_t table_bytes = initial_records * dos_record_size;

    explicit Allocator(run::Run& run) : run_(run) {}
    ~Allocator();
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

    // Creates the table on first use, then sets every record free (live blocks are forgotten).
    void init_blocks();
    // Zero-filled count x size bytes. Out of memory: null with a null tag, else fatal.
    void* s_calloc(uint16_t count, uint16_t size, const char* tag, const char* file = nullptr, int line = 0);
    // A zero-filled block of `host_bytes` that the memory budget and the table count as
    // `charged_bytes` (a record whose host layout is not the size it is charged; mem/record.hpp).
    void* s_calloc_charged(std::size_t host_bytes, std::size_t charged_bytes, const char* tag,
                           const char* file = nullptr, int line = 0);
    // Releases the block `*pointer` holds and sets it to null; misuse ends the run.
    void s_free(void** pointer, const char* file = nullptr, int line = 0);
    template <class T>
    void s_free(T** pointer, const char* file = nullptr, int line = 0) {
        void* p = *pointer;
        s_free(&p, file, line);
        *pointer = static_cast<T*>(p);
    }
    // A copy of `text` recorded with the tag "permanent".
    char* s_strdup(const char* text, const char* file = nullptr, int line = 0);
    // The diagnostic listing of every live block, written to the console window.
    std::string s_report_blocks() const;

    bool initialised() const { return initialised_; }
    const std::vector<BlockRecord>& records() const { return table_; }
    std::size_t live_blocks() const;

private:
    // The lowest free record, growing the table when none is left.
    std::size_t take_slot();
    void free_every_slot();

    run::Run& run_;
    std::vector<BlockRecord> table_;
    // Lookups beside the table, so a run with thousands of blocks does not walk it for each
    // one: the record of each live block, and the free records, lowest first.
    std::unordered_map<const void*, std::size_t> slot_of_;
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> free_slots_;
    bool initialised_ = false;
};

// Owns one tracked block and releases it through the allocator.
template <class T = char>
class Block {
public:
    Block() = default;
    Block(Allocator& allocator, uint16_t count, const char* tag)
        : allocator_(&allocator),
          data_(static_cast<T*>(allocator.s_calloc(count, uint16_t(sizeof(T)), tag))),
          count_(data_ ? count : 0) {}
    Block(Block&& other) noexcept { swap(other); }
    Block& operator=(Block&& other) noexcept {
        if (this != &other) {
            reset();
            swap(other);
        }
        return *this;
    }
    ~Block() { reset(); }

    T* get() const { return data_; }
    T& operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return count_; }
    explicit operator bool() const { return data_ != nullptr; }
    void reset() {
        if (data_ && allocator_) allocator_->s_free(&data_);
        data_ = nullptr;
        count_ = 0;
    }

private:
    void swap(Block& other) noexcept {
        std::swap(allocator_, other.allocator_);
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
    }
    Allocator* allocator_ = nullptr;
    T* data_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace kaplore::mem
