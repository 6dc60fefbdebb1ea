#include "format/decoder.hpp"

#include <algorithm>
#include <cstring>

namespace kaplore::format {

using namespace lh5;

namespace {
// Table entries: the symbol (or tree node) in the low 10 bits, and for a code no longer than
// the table's width its length above them (0 for nodes and for single-symbol codes).
constexpr unsigned entry_length_shift = 10;
constexpr unsigned entry_symbol_mask = (1u << entry_length_shift) - 1;

// Fast position entries: the base distance in the low 16 bits, the code's length from bit 16,
// the extra bits' count from bit 21; position_slow for a code longer than the table.
constexpr unsigned position_length_shift = 16;
constexpr unsigned position_extra_shift = 21;
constexpr uint32_t position_slow = 1u << 31;

// Fast steps: what the next bits mean, each a literal, two literals or a whole match (its
// length code, its position code and the position's extra bits, all within the table's bits),
// laid out so that every kind is carried out by the same instructions:
//   bits 0-7    the bits the step takes, extra bits included
//   bits 8-15   of them, the extra bits of the distance (the last ones)
//   bit 16      step_other: anything else (a longer code, a match whose position code does not
//               fit): the symbol is decoded the general way
//   bit 17      step_match
//   bits 18-19  the symbols the step stands for
//   bits 24-31  the bytes it writes, less one
//   bits 32-47  a match's base distance plus one; literal_distance for literals
//   bits 48-63  the literal bytes, the first in the low byte
constexpr unsigned step_extra_shift = 8;
constexpr uint64_t step_other = 1u << 16;
constexpr uint64_t step_match = 1u << 17;
constexpr unsigned step_symbols_shift = 18;
constexpr unsigned step_length_shift = 24;
constexpr unsigned step_distance_shift = 32;
constexpr unsigned step_literal_shift = 48;
// A literal's step copies from this far back too, and throws the bytes away: far enough that
// the copy never waits for a store still on its way.
constexpr uint64_t literal_distance = dictionary;
// Blocks of fewer symbols are decoded without the step table: making it (4096 entries and the
// pairs) costs more than it saves on them. Where it starts to pay depends on the data: about
// 1,600 symbols on text of long matches, about 6,000 on programs.
constexpr unsigned short_block_symbols = 2048;
}  // namespace

bool Decoder::allocate(Allocation& a) {
    left_ = static_cast<uint16_t*>(a.allocate(tree_nodes * 2, "huf 2"));
    right_ = static_cast<uint16_t*>(a.allocate(tree_nodes * 2, "huf 3"));
    literal_lengths_ = static_cast<uint8_t*>(a.allocate(literal_symbols, "huf 4"));
    small_lengths_ = static_cast<uint8_t*>(a.allocate(length_symbols, "huf 5"));
    literal_table_ = static_cast<uint16_t*>(a.allocate((1u << literal_table_bits) * 2, "huf 7"));
    small_table_ = static_cast<uint16_t*>(a.allocate((1u << small_table_bits) * 2, "huf 10"));
    if (left_ && right_ && literal_lengths_ && small_lengths_ && literal_table_ && small_table_) return true;
    release(a);
    return false;
}

void Decoder::release(Allocation& a) {
    for (void* p :
         {static_cast<void*>(left_), static_cast<void*>(right_), static_cast<void*>(literal_lengths_),
          static_cast<void*>(small_lengths_), static_cast<void*>(literal_table_), static_cast<void*>(small_table_)})
        a.release(p);
    left_ = right_ = literal_table_ = small_table_ = nullptr;
    literal_lengths_ = small_lengths_ = nullptr;
}

void Decoder::fetch_bytes(Bits& b) {
    while (b.count < 16) {
        unsigned byte = 0;
        uint32_t& budget = input_->byte_budget();
        if (budget != 0) {
            --budget;
            byte = unsigned(input_->raw_in()) & 0xFF;
        } else {
            input_->over_read();  // counts as a read past the end, so missing data cannot pass as zeros
        }
        b.buffer |= uint64_t(byte) << (56 - b.count);
        b.count += 8;
    }
}

[[gnu::always_inline]] inline void Decoder::refill(Bits& b) {
    if (b.end - b.next < 8) {
        store_cursor(b);
        fetch_bytes(b);
        load_cursor(b);
        return;
    }
    uint64_t word;
    std::memcpy(&word, b.next, 8);
    word = __builtin_bswap64(word);
    unsigned bytes = (63 - b.count) >> 3;
    b.buffer |= word >> b.count;
    b.count += bytes * 8;
    b.buffer &= ~(~uint64_t(0) >> b.count);  // keeps only the bytes taken
    b.next += bytes;
}

[[gnu::always_inline]] inline void Decoder::fill_bits(Bits& b, unsigned n) {
    b.buffer <<= n;
    b.count -= n;
    if (b.count < 16) refill(b);
}

[[gnu::always_inline]] inline unsigned Decoder::get_bits(Bits& b, unsigned n) {
    if (n == 0) return 0;
    unsigned bits = bit_buffer(b) >> (16 - n);
    fill_bits(b, n);
    return bits;
}

void Decoder::decode_start(RawInput& input, const Reporter& reporter) {
    input_ = &input;
    reporter_ = &reporter;
    bits_ = Bits{};
    load_cursor(bits_);
    fill_bits(0);
    store_cursor(bits_);
    block_left_ = 0;
    dictionary_given_ = false;
}

void Decoder::make_table(unsigned nchar, const uint8_t* lengths, unsigned table_bits, uint16_t* table) {
    uint32_t count[17] = {}, weight[17], start[18];
    uint8_t longest = 0;
    for (unsigned k = 0; k < nchar; ++k) longest = std::max(longest, lengths[k]);
    if (longest > 16) reporter_->fail(text::make_table);
    // Counted four ways in turn: one counter bumped for each symbol (most lengths are 0) waits
    // on its own last store every time, which made this loop half of a short block's header.
    uint32_t counts[4][17] = {};
    unsigned at = 0;
    for (; at + 4 <= nchar; at += 4)
        for (unsigned k = 0; k < 4; ++k) ++counts[k][lengths[at + k]];
    for (; at < nchar; ++at) ++counts[0][lengths[at]];
    for (unsigned len = 0; len <= 16; ++len) count[len] = counts[0][len] + counts[1][len] + counts[2][len] + counts[3][len];
    // Counted in 32 bits: an over-full set must not wrap round to look complete.
    start[1] = 0;
    for (unsigned i = 1; i <= 16; ++i) start[i + 1] = start[i] + (count[i] << (16 - i));
    if (start[17] != 0x10000) reporter_->fail(text::bad_table);

    unsigned jut = 16 - table_bits;
    for (unsigned i = 1; i <= table_bits; ++i) {
        start[i] >>= jut;
        weight[i] = 1u << (table_bits - i);
    }
    for (unsigned i = table_bits + 1; i <= 16; ++i) weight[i] = 1u << (16 - i);

    unsigned size = 1u << table_bits;
    unsigned first_long = start[table_bits + 1] >> jut;
    if (first_long != 0)
        for (unsigned i = first_long; i < size; ++i) table[i] = 0;

    unsigned avail = nchar;
    uint32_t mask = 1u << (15 - table_bits);
    for (unsigned ch = 0; ch < nchar; ++ch) {
        unsigned len = lengths[ch];
        if (len == 0) continue;
        uint32_t k = start[len], next = k + weight[len];
        if (len <= table_bits) {
            // A direct entry carries its code length too, so decoding needs one lookup.
            for (uint32_t i = k; i < next; ++i) table[i] = uint16_t(ch | len << entry_length_shift);
        } else {
            uint16_t* p = &table[k >> jut];
            for (unsigned i = len - table_bits; i != 0; --i) {
                if (*p == 0) {
                    if (avail >= tree_nodes) reporter_->fail(text::bad_table);
                    left_[avail] = right_[avail] = 0;
                    *p = uint16_t(avail++);
                }
                unsigned node = *p & entry_symbol_mask;
                p = (k & mask) ? &right_[node] : &left_[node];
                k <<= 1;
            }
            *p = uint16_t(ch);
        }
        start[len] = next;
    }
}

void Decoder::read_small_lengths(unsigned nn, unsigned nbit, int special) {
    unsigned n = get_bits(nbit);
    if (n == 0) {
        unsigned c = get_bits(nbit);
        if (c >= nn) reporter_->fail(text::bad_table);
        std::memset(small_lengths_, 0, nn);
        for (unsigned i = 0; i < (1u << small_table_bits); ++i) small_table_[i] = uint16_t(c);
        return;
    }
    if (n > nn) reporter_->fail(text::bad_table);
    unsigned i = 0;
    while (i < n) {
        unsigned c = bit_buffer() >> 13;
        if (c == 7) {
            for (unsigned m = 1u << 12; m != 0 && (bit_buffer() & m); m >>= 1) ++c;
            if (c > 16) reporter_->fail(text::bad_table);
        }
        fill_bits(c < 7 ? 3 : c - 3);
        small_lengths_[i++] = uint8_t(c);
        if (int(i) == special) {
            unsigned z = get_bits(2);
            if (i + z > nn) reporter_->fail(text::bad_table);
            while (z-- > 0) small_lengths_[i++] = 0;
        }
    }
    for (; i < nn; ++i) small_lengths_[i] = 0;
    make_table(nn, small_lengths_, small_table_bits, small_table_);
}

// Decodes a symbol of the small table's code, consuming its bits.
[[gnu::always_inline]] inline unsigned Decoder::decode_small(Bits& b, const Tables& t, unsigned symbols) {
    unsigned e = t.small[bit_buffer(b) >> 8];
    unsigned c = e & entry_symbol_mask;
    if (c < symbols) {
        fill_bits(b, e >> entry_length_shift);
        return c;
    }
    for (unsigned m = 0x80; c >= symbols; m >>= 1) {
        if (m == 0) reporter_->fail(text::bad_table);
        c = (bit_buffer(b) & m) ? t.right[c] : t.left[c];
    }
    fill_bits(b, t.small_lengths[c]);
    return c;
}

void Decoder::read_literal_lengths() {
    // The bit reader in a local: the stores into the lengths may alias any memory.
    Bits b = bits_;
    unsigned n = get_bits(b, 9);
    if (n == 0) {
        unsigned c = get_bits(b, 9);
        bits_ = b;
        if (c >= literal_symbols) reporter_->fail(text::bad_table);
        std::memset(literal_lengths_, 0, literal_symbols);
        for (unsigned i = 0; i < (1u << literal_table_bits); ++i) literal_table_[i] = uint16_t(c);
        return;
    }
    if (n > literal_symbols) reporter_->fail(text::bad_table);
    unsigned i = 0;
    const Tables t = tables();
    while (i < n) {
        unsigned c = decode_small(b, t, length_symbols);
        if (c <= 2) {
            unsigned zeros = c == 0 ? 1 : c == 1 ? get_bits(b, 4) + 3 : get_bits(b, 9) + 20;
            if (i + zeros > literal_symbols) reporter_->fail(text::bad_table);
            std::memset(literal_lengths_ + i, 0, zeros);
            i += zeros;
        } else {
            literal_lengths_[i++] = uint8_t(c - 2);
        }
    }
    bits_ = b;
    if (i < literal_symbols) std::memset(literal_lengths_ + i, 0, literal_symbols - i);
    make_table(literal_symbols, literal_lengths_, literal_table_bits, literal_table_);
}

void Decoder::read_block_header() {
    block_left_ = uint16_t(get_bits(16));
    read_small_lengths(length_symbols, 5, 3);
    read_literal_lengths();
    read_small_lengths(position_symbols, 4, -1);
    make_fast_tables();
}

void Decoder::make_fast_tables() {
    steps_made_ = block_left_ == 0 || block_left_ >= short_block_symbols;
    if (steps_made_) make_step_table();
    for (unsigned i = 0; i < position_fast_.size(); ++i) {
        unsigned e = small_table_[i], p = e & entry_symbol_mask;
        if (p >= position_symbols) {
            position_fast_[i] = position_slow;
            continue;
        }
        unsigned extra = p - (p != 0);
        position_fast_[i] = ((1u << p) >> 1) | (e >> entry_length_shift) << position_length_shift |
                            extra << position_extra_shift;
    }
}

namespace {

// A code of a symbol, right-aligned in `length` bits.
struct Code {
    uint16_t symbol;
    uint8_t length;
    uint16_t bits;
};

// The codes of `lengths` no longer than `longest`, shortest first: those of symbols below
// `split` to `low`, the others to `high`, each in the order of the canonical code. A code of
// one symbol (all lengths 0) is that symbol, `only`, in no bits. Returns the two counts.
std::pair<unsigned, unsigned> list_codes(const uint8_t* lengths, unsigned symbols, unsigned longest, unsigned split,
                                         unsigned only, Code* low, Code* high) {
    unsigned low_count[17] = {}, high_count[17] = {};
    unsigned low_end = std::min(split, symbols);
    for (unsigned i = 0; i < low_end; ++i) ++low_count[lengths[i]];
    for (unsigned i = low_end; i < symbols; ++i) ++high_count[lengths[i]];
    if (low_count[0] + high_count[0] == symbols) {
        (only < split ? low : high)[0] = Code{uint16_t(only), 0, 0};
        return only < split ? std::pair{1u, 0u} : std::pair{0u, 1u};
    }
    // The canonical code's first code of each length, and each list's place for the next
    // code of each length: codes of one length follow in symbol order.
    unsigned low_at[17], high_at[17], next[17];
    unsigned nl = 0, nh = 0, code = 0;
    for (unsigned len = 1; len <= 16; ++len) {
        code = (code + (len == 1 ? 0 : low_count[len - 1] + high_count[len - 1])) << 1;
        next[len] = code;
        low_at[len] = nl;
        high_at[len] = nh;
        if (len <= longest) {
            nl += low_count[len];
            nh += high_count[len];
        }
    }
    for (unsigned i = 0; i < symbols; ++i) {
        unsigned len = lengths[i];
        if (len == 0) continue;
        uint16_t bits = uint16_t(next[len]++);
        if (len > longest) continue;
        Code c{uint16_t(i), uint8_t(len), bits};
        if (i < split)
            low[low_at[len]++] = c;
        else
            high[high_at[len]++] = c;
    }
    return {nl, nh};
}

}  // namespace

void Decoder::make_step_table() {
    constexpr unsigned width = literal_table_bits, size = 1u << width;
    uint64_t* table = step_fast_.data();
    // The entries that begin with a code of `length` bits at `at`.
    auto fill = [&](unsigned at, unsigned length, uint64_t step) { std::fill_n(table + at, 1u << (width - length), step); };
    // Where code `c` begins, after a code of `used` bits that begins at `within`.
    auto place = [&](const Code& c, unsigned within = 0, unsigned used = 0) {
        return within | unsigned(c.bits) << (width - used - c.length);
    };

    Code literals[256], lengths[literal_symbols - 256], positions[position_symbols];
    auto [nl, nm] = list_codes(literal_lengths_, literal_symbols, width, 256, literal_table_[0] & entry_symbol_mask,
                               literals, lengths);
    unsigned np = list_codes(small_lengths_, position_symbols, width, 0, small_table_[0] & entry_symbol_mask, nullptr,
                             positions)
                      .second;

    // The codes longer than the table come after all shorter ones.
    unsigned short_end = 0;
    constexpr uint64_t literal_base = uint64_t(1) << step_symbols_shift | literal_distance << step_distance_shift;
    for (unsigned i = 0; i < nl; ++i) {
        const Code& a = literals[i];
        fill(place(a), a.length, a.length | literal_base | uint64_t(a.symbol) << step_literal_shift);
        short_end += 1u << (width - a.length);
    }
    for (unsigned i = 0; i < nm; ++i) {
        fill(place(lengths[i]), lengths[i].length, step_other);
        short_end += 1u << (width - lengths[i].length);
    }
    if (short_end < size) std::fill(table + short_end, table + size, step_other);
    // Two literals where both codes fit.
    for (unsigned i = 0; i < nl; ++i) {
        const Code& a = literals[i];
        unsigned at = place(a);
        for (unsigned j = 0; j < nl && a.length + literals[j].length <= width; ++j) {
            const Code& b = literals[j];
            unsigned length = a.length + b.length;
            fill(place(b, at, a.length), length,
                 length | 2ull << step_symbols_shift | 1ull << step_length_shift |
                     literal_distance << step_distance_shift | uint64_t(a.symbol | b.symbol << 8) << step_literal_shift);
        }
    }
    // A match where its position code fits after its length code.
    for (unsigned i = 0; i < nm; ++i) {
        const Code& a = lengths[i];
        unsigned at = place(a), length = a.symbol - (256 - min_match);
        for (unsigned j = 0; j < np && a.length + positions[j].length <= width; ++j) {
            const Code& b = positions[j];
            unsigned p = b.symbol, extra = p - (p != 0);
            uint64_t distance = ((1u << p) >> 1) + 1;
            fill(place(b, at, a.length), a.length + b.length,
                 (a.length + b.length + extra) | extra << step_extra_shift | step_match | 1ull << step_symbols_shift |
                     uint64_t(length - 1) << step_length_shift | distance << step_distance_shift);
        }
    }
}

[[gnu::always_inline]] inline unsigned Decoder::decode_literal(Bits& b, const Tables& t) {
    unsigned e = t.literal[bit_buffer(b) >> 4];
    unsigned j = e & entry_symbol_mask;
    if (j < literal_symbols) {
        fill_bits(b, e >> entry_length_shift);
        return j;
    }
    for (unsigned m = 8; j >= literal_symbols; m >>= 1) {
        if (m == 0) reporter_->fail(text::bad_table);
        j = (bit_buffer(b) & m) ? t.right[j] : t.left[j];
    }
    fill_bits(b, t.literal_lengths[j]);
    return j;
}

[[gnu::always_inline]] inline unsigned Decoder::decode_position(Bits& b, const Tables& t) {
    // Without branches: symbol 0 is 0, symbol p > 0 is 2^(p-1) plus p-1 more bits.
    unsigned p = decode_small(b, t, position_symbols);
    unsigned extra = p - (p != 0);
    unsigned bits = bit_buffer(b) >> (16 - extra);  // 0 when there are none
    fill_bits(b, extra);
    return ((1u << p) >> 1) + bits;
}

namespace {

// Copies a match whose source lies `gap` bytes before its destination in out_, where the room
// after the match may be overwritten: in words no longer than the gap, so a word never reads
// what this copy has still to write.
[[gnu::always_inline]] inline void copy_match(uint8_t* to, const uint8_t* from, unsigned n, unsigned gap) {
    if (gap >= 16) {
        unsigned k = 0;
        do {
            std::memcpy(to + k, from + k, 16);
            k += 16;
        } while (k < n);
    } else if (gap >= 8) {
        unsigned k = 0;
        do {
            std::memcpy(to + k, from + k, 8);
            k += 8;
        } while (k < n);
    } else if (gap == 1) {
        std::memset(to, *from, n);
    } else {
        for (unsigned k = 0; k < n; ++k) to[k] = from[k];
    }
}

}  // namespace

namespace {

// Consumes `n` bits the fast path knows are there.
[[gnu::always_inline]] inline void consume(uint64_t& buffer, unsigned& count, unsigned n) {
    buffer <<= n;
    count -= n;
}

[[gnu::always_inline]] inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

[[gnu::always_inline]] inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

}  // namespace

namespace {

// A literal, two literals or a match, all alike: 16 bytes are copied from the distance back (a
// literal's are masked away and its bytes put in their place), and a longer match goes on in
// words. Bytes past the step's own are overwritten later. (Two words: four made later copies
// wait on more stores still on their way, 11% slower on programs; one sent most matches
// down the branch.)
[[gnu::always_inline]] inline void fast_step(uint8_t* window, uint64_t e, uint64_t& buffer, unsigned& bits, unsigned& r,
                                             unsigned& left) {
    unsigned total = unsigned(e) & 0xFF, extra_bits = unsigned(e >> step_extra_shift) & 0xFF;
    unsigned extra = unsigned((buffer << (total - extra_bits)) >> 1 >> (63 - extra_bits));
    consume(buffer, bits, total);
    unsigned distance = unsigned(e >> step_distance_shift & 0xFFFF) + extra;
    unsigned length = unsigned(e >> step_length_shift & 0xFF) + 1;
    left -= unsigned(e >> step_symbols_shift) & 3;
    uint8_t* to = window + r;
    const uint8_t* from = to - distance;
    r += length;
    if (distance < 8) {
        // Only matches come this near: a word would read bytes this copy has yet to write.
        copy_match(to, from, length, distance);
        return;
    }
    // Word by word, each read after the one before is written: from 8 bytes back a word
    // never reads what this step has yet to write.
    uint64_t keep = 0 - ((e & step_match) >> 17);
    store64(to, (load64(from) & keep) | e >> step_literal_shift);
    store64(to + 8, load64(from + 8) & keep);
    if (length > 16) copy_match(to + 16, from + 16, length - 16, distance);
}

}  // namespace

// The general way, for a code longer than the table or a match whose position code does not
// fit after its length code: one symbol into out_ at `r`; returns the new end.
[[gnu::always_inline]] inline unsigned Decoder::decode_one(Bits& b, const Tables& t, unsigned r) {
    uint8_t* const window = out_.data();
    unsigned c = decode_literal(b, t);
    if (c < 256) {
        window[r] = uint8_t(c);
        return r + 1;
    }
    uint32_t pe = position_fast_[b.buffer >> (64 - small_table_bits)];
    unsigned distance;
    if (!(pe & position_slow)) {
        unsigned extra = pe >> position_extra_shift;
        unsigned total = ((pe >> position_length_shift) & 31) + extra;
        distance = (pe & 0xFFFF) + (unsigned(b.buffer >> 1 >> (63 - total)) & ((1u << extra) - 1)) + 1;
        consume(b.buffer, b.count, total);
    } else {
        distance = decode_position(b, t) + 1;
    }
    unsigned length = c - (256 - min_match);
    copy_match(window + r, window + r - distance, length, distance);
    return r + length;
}

unsigned Decoder::decode_other(Bits& b, const Tables& t, unsigned r) { return decode_one(b, t, r); }

[[gnu::always_inline]] inline unsigned Decoder::decode_fast(Bits& b, const Tables& tables, unsigned r, unsigned target,
                                                       uint16_t& block_left) {
    // A fast step takes at most 12 + 12 bits, so two fit in what a refill leaves (56); the
    // general way takes at most 16 + 16 + 12.
    // Everything in locals: a store into the output may alias any memory.
    uint8_t* const window = out_.data();
    const Tables t = tables;
    uint64_t buffer = b.buffer;
    unsigned bits = b.count;
    const uint8_t* next = b.next;
    const uint8_t* const end = b.end;
    unsigned left = block_left;
    const uint64_t* const steps = step_fast_.data();
    // The next step is looked up as soon as its bits lead the buffer (a refill only adds bits
    // behind them), so the lookup overlaps the refill and the copy.
    uint64_t e = steps[buffer >> (64 - literal_table_bits)];
    while (r < target && end - next >= 8 && left >= 4) {
        // Bits past `bits` are those of the bytes that follow, as any later refill puts them.
        uint64_t word;
        std::memcpy(&word, next, 8);
        buffer |= __builtin_bswap64(word) >> bits;
        next += (63 - bits) >> 3;
        bits |= 56;

        if (e & step_other) {
            // Through a copy of the registers, so that no address of these locals escapes.
            Bits here{buffer, bits, next, end};
            r = decode_other(here, t, r);
            --left;
            buffer = here.buffer;
            bits = here.count;
            next = here.next;
            e = steps[buffer >> (64 - literal_table_bits)];
            continue;
        }
        fast_step(window, e, buffer, bits, r, left);
        e = steps[buffer >> (64 - literal_table_bits)];
        if (e & step_other) continue;
        fast_step(window, e, buffer, bits, r, left);
        e = steps[buffer >> (64 - literal_table_bits)];
    }
    block_left = uint16_t(left);
    b.buffer = buffer & ~(~uint64_t(0) >> bits);  // 0 past the bits counted, as elsewhere
    b.count = bits;
    b.next = next;
    if (b.count < 16) refill(b);  // two steps may leave fewer than the rest of the decoder needs
    return r;
}

unsigned Decoder::decode_fast_plain(Bits& b, const Tables& t, unsigned r, unsigned target, uint16_t& block_left) {
    return decode_fast(b, t, r, target, block_left);
}

[[gnu::target("bmi2")]] unsigned Decoder::decode_fast_bmi2(Bits& b, const Tables& t, unsigned r, unsigned target,
                                                           uint16_t& block_left) {
    return decode_fast(b, t, r, target, block_left);
}

unsigned Decoder::decode_short(Bits& b, const Tables& t, unsigned r, unsigned target, uint16_t& block_left) {
    // The general way takes at most 16 + 16 + 12 bits, fewer than a refill leaves (56).
    Bits here = b;
    unsigned left = block_left;
    while (r < target && here.end - here.next >= 8 && left != 0) {
        uint64_t word;
        std::memcpy(&word, here.next, 8);
        here.buffer |= __builtin_bswap64(word) >> here.count;
        here.next += (63 - here.count) >> 3;
        here.count |= 56;
        r = decode_one(here, t, r);
        --left;
    }
    block_left = uint16_t(left);
    b.buffer = here.buffer & ~(~uint64_t(0) >> here.count);
    b.count = here.count;
    b.next = here.next;
    if (b.count < 16) refill(b);
    return r;
}

void Decoder::make_room(unsigned count) {
    // The dictionary, a whole call's bytes, two of the longest matches past them (the fast
    // path's last two steps) and their run-over.
    constexpr std::size_t span = 8 * dictionary;
    constexpr std::size_t size = dictionary + span + dictionary + 2 * max_match + 64;
    if (out_.size() != size) out_.assign(size, 0);
    if (out_pos_ + count <= dictionary + span) return;
    unsigned from = out_pos_ - dictionary;
    std::memmove(out_.data(), out_.data() + from, out_end_ - from);
    out_pos_ -= from;
    out_end_ -= from;
}

void Decoder::decode(unsigned count, uint8_t* window) {
    if (!dictionary_given_) {
        out_pos_ = out_end_ = 0;
        make_room(count);
        std::memcpy(out_.data(), window, dictionary);
        out_pos_ = out_end_ = dictionary;
        dictionary_given_ = true;
    }
    make_room(count);
    uint8_t* out = out_.data();
    unsigned target = out_pos_ + count;
    unsigned r = out_end_;
    Bits b = bits_;
    load_cursor(b);
    const Tables t = tables();
    uint16_t block_left = block_left_;
    static const bool bmi2 = __builtin_cpu_supports("bmi2");
    while (r < target) {
        if (block_left == 0) {
            bits_ = b;
            read_block_header();
            b = bits_;
            block_left = block_left_;
        }
        if (!steps_made_)
            r = decode_short(b, t, r, target, block_left);
        else
            r = bmi2 ? decode_fast_bmi2(b, t, r, target, block_left) : decode_fast_plain(b, t, r, target, block_left);
        if (r >= target) break;
        if (block_left == 0) continue;
        --block_left;
        unsigned c = decode_literal(b, t);
        if (c < 256) {
            out[r++] = uint8_t(c);
            continue;
        }
        unsigned length = c - (256 - min_match);
        unsigned distance = decode_position(b, t) + 1;
        copy_match(out + r, out + r - distance, length, distance);
        r += length;
    }
    store_cursor(b);
    bits_ = b;
    block_left_ = block_left;
    out_end_ = r;
    std::memcpy(window, out + out_pos_, count);
    out_pos_ = target;
}

}  // namespace kaplore::format
