// The compressed input reader: hands the decoder the data bytes of a stored stream one at a
// time, checking and removing the block framing, and asks its FragmentSource for the next
// fragment of a split file when the current one is used up.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "format/errors.hpp"

namespace kaplore::format {

// Reads up to `count` bytes of `handle`; returns the bytes read (fewer only at the end).
using ReadFunction = std::function<std::size_t(int handle, void* buffer, std::size_t count)>;

// Where a split file's later fragments come from: the caller of press hands one in, and the
// input reader asks it whenever the fragment in hand is used up.
class FragmentSource {
public:
    // Gives the next fragment: its handle, stored size, expanded size (may be null) and last
    // flag. Returns 0, or non-zero when there is none.
    virtual int next_fragment(int& handle, uint32_t& fragment_size, uint32_t* expanded_size, uint16_t& last) = 0;

protected:
    ~FragmentSource() = default;
};

class RawInput {
public:
    // Returns 0, or 1 (reporting "internal error: raw_in is already open" through `message`).
    int raw_in_open(int handle, uint8_t* buffer, std::size_t buffer_size, uint32_t budget, uint32_t fragment_size,
                    const TextCallback* message, const TextCallback* error, FragmentSource* fragments,
                    const ReadFunction* read);
    // The next data byte (0 to 255), or -1 at the end of the input.
    int raw_in() { return pos_ < fill_ ? buffer_[pos_++] : raw_in_more(); }
    int raw_in_more();
    // A byte the decoder wanted beyond its budget: treated as a read past the end of input.
    void over_read() { end_of_input(); }
    void raw_in_set_limit(uint32_t size);
    // Returns 0, or 1 when the reader was not open.
    int raw_in_close();

    bool is_open() const { return open_; }
    int handle() const { return handle_; }
    uint32_t total_left() const { return total_left_; }
    // The bytes the decoder's bit reader may still ask for; reset at every fragment.
    uint32_t& byte_budget() { return byte_budget_; }
    // The data bytes of the piece in hand that are within the budget: taking them has no other
    // effect, so the bit reader may look at them ahead of need.
    std::size_t ready_bytes() const { return std::min<std::size_t>(fill_ - pos_, byte_budget_); }
    const uint8_t* ready_data() const { return buffer_ + pos_; }
    // Takes `count` of the ready bytes.
    void take(std::size_t count) {
        pos_ += count;
        byte_budget_ -= uint32_t(count);
    }

private:
    void next_fragment();
    int end_of_input();
    // Fills the buffer with the next piece of the fragment and removes its framing.
    void read_piece();

    bool open_ = false;
    bool eof_given_ = false;
    int handle_ = -1;
    uint8_t* buffer_ = nullptr;
    std::size_t buffer_size_ = 0;
    std::size_t fill_ = 0, pos_ = 0;
    uint32_t total_left_ = 0, limit_ = 0;
    uint32_t fragment_left_ = 0, fragment_size_ = 0;
    uint32_t byte_budget_ = 0;
    FragmentSource* fragments_ = nullptr;
    const ReadFunction* read_ = nullptr;
    Reporter reporter_;
};

}  // namespace kaplore::format
