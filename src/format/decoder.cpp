#include "format/decoder.hpp"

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
    for (unsigned i = 0; i < nchar; ++i) {
        if (lengths[i] > 16) reporter_->fail(text::make_table);
        ++count[lengths[i]];
    }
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
    unsigned n = get_bits(9);
    if (n == 0) {
        unsigned c = get_bits(9);
        if (c >= literal_symbols) reporter_->fail(text::bad_table);
        std::memset(literal_lengths_, 0, literal_symbols);
        for (unsigned i = 0; i < (1u << literal_table_bits); ++i) literal_table_[i] = uint16_t(c);
        return;
    }
    if (n > literal_symbols) reporter_->fail(text::bad_table);
    unsigned i = 0;
    while (i < n) {
        unsigned c = decode_small(bits_, tables(), length_symbols);
        if (c <= 2) {
            unsigned zeros = c == 0 ? 1 : c == 1 ? get_bits(4) + 3 : get_bits(9) + 20;
            if (i + zeros > literal_symbols) reporter_->fail(text::bad_table);
            std::memset(literal_lengths_ + i, 0, zeros);
            i += zeros;
        } else {
            literal_lengths_[i++] = uint8_t(c - 2);
        }
    }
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

}  // namespace

[[gnu::always_inline]] inline unsigned Decoder::decode_fast(Bits& b, const Tables& tables, unsigned r, unsigned target,
                                                       uint16_t& block_left) {
    // A symbol takes at most 16 + 16 + 12 bits, and a refill leaves at least 56.
    // Everything in locals: a store into the output may alias any memory.
    uint8_t* const window = out_.data();
    const Tables t = tables;
    uint64_t buffer = b.buffer;
    unsigned bits = b.count;
    const uint8_t* next = b.next;
    const uint8_t* const end = b.end;
    unsigned left = block_left;
    const uint32_t* const position = position_fast_.data();
    // The next symbol's entry is looked up as soon as its bits lead the buffer (a refill only
    // adds bits behind them), so the lookup overlaps the refill and the copy.
    unsigned e = t.literal[buffer >> (64 - literal_table_bits)];
    while (r < target && end - next >= 8 && left >= 2) {
        // Bits past `bits` are those of the bytes that follow, as any later refill puts them.
        uint64_t word;
        std::memcpy(&word, next, 8);
        buffer |= __builtin_bswap64(word) >> bits;
        next += (63 - bits) >> 3;
        bits |= 56;

        unsigned c = e & entry_symbol_mask;
        if (c < literal_symbols) {
            consume(buffer, bits, e >> entry_length_shift);
        } else {
            for (unsigned m = 8; c >= literal_symbols; m >>= 1) {
                if (m == 0) reporter_->fail(text::bad_table);
                c = (unsigned(buffer >> 48) & m) ? t.right[c] : t.left[c];
            }
            consume(buffer, bits, t.literal_lengths[c]);
        }
        --left;
        // Both ways' first lookups before the branch between them: whichever way it goes, its
        // load is already under way.
        unsigned after_literal = t.literal[buffer >> (64 - literal_table_bits)];
        uint32_t pe = position[buffer >> (64 - small_table_bits)];
        if (c < 256) {
            e = after_literal;
            window[r++] = uint8_t(c);
            continue;
        }
        unsigned length = c - (256 - min_match);
        unsigned distance;
        if (!(pe & position_slow)) {
            unsigned extra = pe >> position_extra_shift;
            unsigned total = ((pe >> position_length_shift) & 31) + extra;
            distance = (pe & 0xFFFF) + (unsigned(buffer >> 1 >> (63 - total)) & ((1u << extra) - 1)) + 1;
            consume(buffer, bits, total);
        } else {
            Bits here{buffer, bits, next, end};
            distance = decode_position(here, t) + 1;
            buffer = here.buffer;
            bits = here.count;
            next = here.next;
        }
        e = t.literal[buffer >> (64 - literal_table_bits)];
        copy_match(window + r, window + r - distance, length, distance);
        r += length;
    }
    block_left = uint16_t(left);
    b.buffer = buffer & ~(~uint64_t(0) >> bits);  // 0 past the bits counted, as elsewhere
    b.count = bits;
    b.next = next;
    return r;
}

unsigned Decoder::decode_fast_plain(Bits& b, const Tables& t, unsigned r, unsigned target, uint16_t& block_left) {
    return decode_fast(b, t, r, target, block_left);
}

[[gnu::target("bmi2")]] unsigned Decoder::decode_fast_bmi2(Bits& b, const Tables& t, unsigned r, unsigned target,
                                                           uint16_t& block_left) {
    return decode_fast(b, t, r, target, block_left);
}

void Decoder::make_room(unsigned count) {
    // The dictionary, a whole call's bytes, the longest match past them and a word of run-over.
    constexpr std::size_t span = 8 * dictionary;
    constexpr std::size_t size = dictionary + span + dictionary + max_match + 64;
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
