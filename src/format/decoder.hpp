// The lh5 decoder: LZ77 over an 8192-byte dictionary with static Huffman codes sent per block
// (510 literal/length symbols, 14 position symbols, a 19-symbol code for the code lengths).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/allocation.hpp"
#include "format/errors.hpp"
#include "format/input.hpp"

namespace kaplore::format {

namespace lh5 {
constexpr unsigned dictionary = 8192;
constexpr unsigned literal_symbols = 510;  // 0-255 bytes, 256-509 match lengths 3-256
constexpr unsigned position_symbols = 14;
constexpr unsigned length_symbols = 19;
constexpr unsigned literal_table_bits = 12;
constexpr unsigned small_table_bits = 8;
constexpr unsigned tree_nodes = 2 * literal_symbols - 1;
constexpr unsigned max_match = 256;
constexpr unsigned min_match = 3;
}  // namespace lh5

class Decoder {
public:
    // Allocates the tables ("huf 2" ... "huf 10"); false when one cannot be had.
    bool allocate(Allocation& allocation);
    void release(Allocation& allocation);
    bool ready() const { return left_ != nullptr; }

    // Starts a stream read from `input`; errors go to `reporter`.
    void decode_start(RawInput& input, const Reporter& reporter);
    // Produces exactly `count` (1 to 8192) bytes into `window`, which must hold the previous
    // call's 8192 bytes: at the first call after decode_start they are the dictionary.
    void decode(unsigned count, uint8_t* window);

    // Builds the lookup table of `table_bits` bits and the tree beyond it for a code.
    void make_table(unsigned symbols, const uint8_t* lengths, unsigned table_bits, uint16_t* table);

private:
    // The bit reader's registers; the hot loop keeps a copy in locals so that stores into the
    // window (which may alias anything) do not force them back to memory.
    struct Bits {
        uint64_t buffer = 0;  // the next bits, most significant first; 0 past the first `count`
        unsigned count = 0;   // at least 16 between calls
        // The ready bytes of the input (see RawInput::ready_bytes), taken without asking it.
        const uint8_t* next = nullptr;
        const uint8_t* end = nullptr;
    };
    // Hands the bytes taken to the input, and gets its ready bytes back.
    void store_cursor(Bits& b) { input_->take(std::size_t(b.next - input_->ready_data())); }
    void load_cursor(Bits& b) {
        b.next = input_->ready_data();
        b.end = b.next + input_->ready_bytes();
    }
    // Consumes `n` (0 to 16) bits. Bytes leave the input exactly when the first 16 bits would
    // otherwise run short, as a byte-at-a-time reader takes them; bytes of the piece in hand
    // are taken several at a time ahead of that, which nobody can tell apart.
    void fill_bits(Bits& b, unsigned n);
    void refill(Bits& b);
    void fetch_bytes(Bits& b);
    unsigned get_bits(Bits& b, unsigned n);
    static unsigned bit_buffer(const Bits& b) { return unsigned(b.buffer >> 48); }
    void fill_bits(unsigned n) { fill_bits(bits_, n); }
    unsigned get_bits(unsigned n) { return get_bits(bits_, n); }
    unsigned bit_buffer() const { return bit_buffer(bits_); }
    void read_block_header();
    void read_small_lengths(unsigned nn, unsigned nbit, int special);
    void read_literal_lengths();
    // The tables as the hot loop holds them: in locals, not reloaded after every store.
    struct Tables {
        const uint16_t *literal, *small, *left, *right;
        const uint8_t *literal_lengths, *small_lengths;
    };
    Tables tables() const { return {literal_table_, small_table_, left_, right_, literal_lengths_, small_lengths_}; }
    unsigned decode_literal(Bits& b, const Tables& t);
    unsigned decode_position(Bits& b, const Tables& t);
    unsigned decode_small(Bits& b, const Tables& t, unsigned symbols);
    // The fast path, taken while two steps' bits and symbols are at hand, so nothing in it
    // needs checking: one refill per two steps, each a literal, two literals or a whole match
    // from one table entry, without a branch between them. Decodes into out_ from `r` until
    // `target`; returns the new end.
    unsigned decode_fast(Bits& b, const Tables& t, unsigned r, unsigned target, uint16_t& block_left);
    // The general way the fast path takes for a code longer than its table, or a match whose
    // position code does not fit after its length code: one symbol at `r`; returns the new end.
    unsigned decode_other(Bits& b, const Tables& t, unsigned r);
    unsigned decode_one(Bits& b, const Tables& t, unsigned r);  // decode_other's body, inlined
    // decode_fast built for processors with BMI2 (shifts by a variable count in one step) and
    // for all others; the body is shared.
    unsigned decode_fast_bmi2(Bits& b, const Tables& t, unsigned r, unsigned target, uint16_t& block_left);
    unsigned decode_fast_plain(Bits& b, const Tables& t, unsigned r, unsigned target, uint16_t& block_left);
    // The way of a block too short to pay for the step table: one symbol at a time through the
    // plain tables, one refill each. Same contract as decode_fast.
    unsigned decode_short(Bits& b, const Tables& t, unsigned r, unsigned target, uint16_t& block_left);
    // Keeps the dictionary and what was decoded ahead at the front of out_ when the next
    // `count` bytes would not fit.
    void make_room(unsigned count);
    // The fast path's tables for the block just read.
    void make_fast_tables();
    void make_step_table();

    // The fast path's steps, indexed by the next literal_table_bits bits (see decoder.cpp).
    std::array<uint64_t, 1u << lh5::literal_table_bits> step_fast_{};
    // The position table with each direct code's base distance, code length and extra bits.
    std::array<uint32_t, 1u << lh5::small_table_bits> position_fast_{};

    // Tables, from the allocation.
    uint16_t* left_ = nullptr;
    uint16_t* right_ = nullptr;
    uint8_t* literal_lengths_ = nullptr;
    uint8_t* small_lengths_ = nullptr;
    uint16_t* literal_table_ = nullptr;
    uint16_t* small_table_ = nullptr;

    // Bytes are fetched exactly when the bit buffer needs them.
    Bits bits_;
    RawInput* input_ = nullptr;
    const Reporter* reporter_ = nullptr;

    uint16_t block_left_ = 0;  // 16 bits; a block of 0 symbols is empty: the next header follows
    bool steps_made_ = false;  // the step table is this block's (not made for short blocks)

    // The output, decoded in a line: the dictionary is the 8192 bytes before `out_pos_`, bytes
    // from there to `out_end_` are decoded ahead (the rest of a match that went past the last
    // call's end), and the room after them takes whole-word copies that run over. Each call
    // hands its bytes on to the caller's window (host memory: only speed needs it).
    std::vector<uint8_t> out_;
    unsigned out_pos_ = 0, out_end_ = 0;
    bool dictionary_given_ = false;  // the first call's window is copied in
};

}  // namespace kaplore::format
