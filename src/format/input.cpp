/*
 * Supplies the decoder with data bytes from a buffer that is refilled one checked piece at a time.
 * When the buffer is used up, raw_in_more reads the next piece, and when the fragment is used up
 * too it first switches to the next one. fragment_left_ and total_left_ count stored bytes, check
 * bytes included. A reader must be opened before use and closed before it can be opened again.
 */
#include "format/input.hpp"

#include <algorithm>

#include "format/framing.hpp"

namespace kaplore::format {

namespace {
constexpr uint32_t continuation_slack = frame_block + 200;  // budget beyond a fragment that is not the last
}

int RawInput::raw_in_open(int handle, uint8_t* buffer, std::size_t buffer_size, uint32_t budget, uint32_t fragment_size,
                          const TextCallback* message, const TextCallback* error, FragmentSource* fragments,
                          const ReadFunction* read) {
    if (open_) {
        if (message && *message) (*message)(text::already_open);
        return 1;
    }
    open_ = true;
    eof_given_ = false;
    handle_ = handle;
    buffer_ = buffer;
    // Whole blocks only: each piece must start on the block grid for its checks to fall in the
    // right place. A buffer of 10000 bytes is used as 8192, and one below 4096 cannot hold a
    // piece.
    buffer_size_ = buffer_size - buffer_size % frame_block;
    fill_ = pos_ = 0;
    total_left_ = limit_ = budget;
    fragment_left_ = fragment_size_ = fragment_size;
    byte_budget_ = budget;
    fragments_ = fragments;
    read_ = read;
    reporter_.bind(error);
    return 0;
}

int RawInput::raw_in_more() {
    // A piece may hold no data bytes at all (a block of only its check bytes): read on.
    while (pos_ >= fill_) {
        if (total_left_ == 0) return end_of_input();
        if (fragment_left_ == 0) {
            next_fragment();
            if (total_left_ == 0) return end_of_input();
        }
        read_piece();
    }
    return buffer_[pos_++];
}

int RawInput::end_of_input() {
    // The end may be given once per opening. over_read comes through here as well, so it uses up
    // that one time.
    if (eof_given_) reporter_.fail(text::eof_twice);
    eof_given_ = true;
    return -1;
}

void RawInput::next_fragment() {
    uint16_t last = 1;
    uint32_t expanded = 0;
    // The source overwrites handle_ and fragment_size_ in place, so the reads that follow go to
    // the new fragment.
    if (!fragments_ || fragments_->next_fragment(handle_, fragment_size_, &expanded, last) != 0) {
        total_left_ = 0;  // nothing follows: the input ends here
        return;
    }
    if (last) {
        // In the last fragment the total equals the fragment's size, so both counters reach 0
        // together and the input ends.
        raw_in_set_limit(fragment_size_);
    } else {
        // The slack keeps total_left_ above 0 when this fragment is used up; otherwise raw_in_more
        // would report the end without asking for the next fragment.
        limit_ = total_left_ = fragment_size_ + continuation_slack;
        byte_budget_ = fragment_size_ + continuation_slack;
    }
    fragment_left_ = fragment_size_;
}

void RawInput::read_piece() {
    // The piece ends at whichever comes first: the fragment, the buffer or the total.
    std::size_t n = std::min<std::size_t>({fragment_left_, buffer_size_, total_left_});
    if (n == 0) reporter_.fail(text::corrupt_input);
    std::size_t got = (*read_)(handle_, buffer_, n);
    fragment_left_ -= uint32_t(n);
    total_left_ -= uint32_t(n);
    // A stored piece shorter than its header says is as damaged as one that fails its CRC.
    if (got != n || !blocks_check({buffer_, n})) reporter_.fail(text::corrupt_input);
    fill_ = strip_checks({buffer_, n});
    pos_ = 0;
}

void RawInput::raw_in_set_limit(uint32_t size) { total_left_ = limit_ = byte_budget_ = size; }

int RawInput::raw_in_close() {
    if (!open_) return 1;
    open_ = false;
    handle_ = -1;
    // With fill_ and pos_ equal, raw_in finds no leftover bytes of the old stream.
    fill_ = pos_ = 0;
    total_left_ = limit_ = fragment_left_ = fragment_size_ = byte_budget_ = 0;
    fragments_ = nullptr;
    read_ = nullptr;
    reporter_.bind(nullptr);
    return 0;
}

}  // namespace kaplore::format
