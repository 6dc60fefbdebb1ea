// The RAM buffer: the bytes of stored files read ahead of their writing, and the working
// copies of the entries whose bytes it holds (the pending list, in reading order). Beside it
// the chunk buffer installed files are checked in.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mem/allocator.hpp"
#include "script/plan.hpp"

namespace kaplore::install {

class RamBuffer {
public:
    // The buffer of `size` bytes ("init"); once, after the chunk buffer.
    void allocate(mem::Allocator& mem, uint16_t size);
    bool allocated() const { return bool(buffer_); }
    // The chunk buffer ("init 2"), made at engine start before the RAM buffer, which is sized
    // from the memory left after it: kept for that charge, as the checks read through
    // read_back_buffer().
    std::span<uint8_t> crc_chunks(mem::Allocator& mem);
    // Where installed files are read back to be checked: host memory beside the chunk buffer,
    // outside the machine's budget, so that a file is read in a sixteenth of the calls.
    std::span<uint8_t> read_back_buffer();

    std::size_t size() const { return buffer_.size(); }
    std::size_t room() const { return size() - used_; }
    // Less than a tenth of the buffer is free: time to write it out.
    bool low() const { return int32_t(room()) < int32_t(size()) / 10; }
    char* start() const { return buffer_.get(); }
    // Where the next bytes read go.
    char* end() const { return buffer_.get() + used_; }
    void filled(std::size_t count) { used_ += count; }
    void rewind() { used_ = 0; }

    script::FileEntry* pending() const { return pending_.get(); }
    // Adds a copy at the end of the pending list; the first one starts the buffer over.
    script::FileEntry* add_pending(script::EntryPtr copy);
    // Empties the pending list, keeping `keep` (then its only record) when it is on it.
    void keep_only(script::FileEntry* keep = nullptr);
    void forget_pending() { pending_.reset(); }
    // A copy completed by a flush while its file was still being read: kept alive until the
    // next copy is made, since the reader still looks at it.
    void retire_pending() { finished_ = std::move(pending_); }
    // The next copy is about to be made.
    void release_finished() { finished_ = {}; }

    // The output-disk label the pending files go to (empty before the first).
    const std::string& output_label() const { return output_label_; }
    void set_output_label(const char* label) { output_label_ = label; }

private:
    mem::Block<char> buffer_;
    mem::Block<uint8_t> crc_chunks_;
    std::vector<uint8_t> read_back_;
    std::size_t used_ = 0;
    script::EntryPtr pending_;
    script::EntryPtr finished_;
    std::string output_label_;
};

}  // namespace kaplore::install
