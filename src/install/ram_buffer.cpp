/*
 * Pairs the buffered bytes with a linked list that owns the entries they belong to. The two
 * checking buffers are made on first use and then reused.
 */
#include "install/ram_buffer.hpp"

namespace kaplore::install {

namespace {
constexpr uint16_t crc_chunk = 4096;
}

void RamBuffer::allocate(mem::Allocator& mem, uint16_t size) {
    buffer_ = mem::Block<char>(mem, size, "init");
    used_ = 0;
}

std::span<uint8_t> RamBuffer::crc_chunks(mem::Allocator& mem) {
    if (!crc_chunks_) crc_chunks_ = mem::Block<uint8_t>(mem, crc_chunk, "init 2");
    return {crc_chunks_.get(), crc_chunks_.size()};
}

std::span<uint8_t> RamBuffer::read_back_buffer() {
    constexpr std::size_t read_back_size = 16 * crc_chunk;
    if (read_back_.empty()) read_back_.resize(read_back_size);
    return read_back_;
}

script::FileEntry* RamBuffer::add_pending(script::EntryPtr copy) {
    script::FileEntry* added = copy.get();
    // The fill count restarts only with an empty list, as entries already on it still have their
    // bytes in the buffer.
    if (!pending_) {
        pending_ = std::move(copy);
        used_ = 0;
        return added;
    }
    script::FileEntry* tail = pending_.get();
    while (tail->next) tail = tail->next.get();
    tail->next = std::move(copy);
    return added;
}

void RamBuffer::keep_only(script::FileEntry* keep) {
    script::EntryPtr kept;
    // Taking the rest of the chain out of the kept entry leaves it alone, so the final assignment
    // frees the others.
    for (script::EntryPtr* at = &pending_; *at && !kept;) {
        if (at->get() == keep) {
            kept = std::move(*at);
            *at = std::move(kept->next);
        } else {
            at = &(*at)->next;
        }
    }
    pending_ = std::move(kept);
}

}  // namespace kaplore::install
