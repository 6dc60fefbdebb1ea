/*
 * Chooses the codes for a run of tokens and writes the run as one block. plan_block turns
 * frequencies into code lengths and adds up the exact size; write_block then sends the same plan
 * through a BitWriter. Both go through the length tables by the same rules, so a change to what is
 * written needs the same change in the count. Writing does not flush, so blocks can follow one
 * another in mid-byte.
 */
#include "format/blocks.hpp"

#include <algorithm>

#include "format/huffman.hpp"

namespace kaplore::format {

using namespace lh5;

Frequencies count(const std::vector<Token>& tokens, std::size_t from, std::size_t to) {
    Frequencies f;
    // Lets the default `to` mean the end of the tokens.
    to = std::min(to, tokens.size());
    for (std::size_t i = from; i < to; ++i) f.add(tokens[i]);
    return f;
}

namespace {

// The number of lengths to send: zeros at the end are left out, and a table of zeros gives 0.
unsigned trimmed(const uint8_t* len, unsigned n) {
    while (n > 0 && len[n - 1] == 0) --n;
    return n;
}

// Walks the literal code lengths the way they are sent: zero runs and lengths as code-length symbols.
template <class Emit>
void walk_literal_lengths(const uint8_t* len, Emit&& emit) {
    unsigned n = trimmed(len, literal_symbols);
    for (unsigned i = 0; i < n;) {
        unsigned k = len[i++];
        if (k != 0) {
            // Symbols 0 to 2 stand for zeros, so a length k is sent as k + 2.
            emit(k + 2, 0, 0);
            continue;
        }
        unsigned run = 1;
        while (i < n && len[i] == 0) ++i, ++run;
        // Each emit gives a symbol, its extra bits and their value. Four bits cover runs of 3 to
        // 18 and nine bits start at 20, so a run of 19 goes out as a single zero and a run of 18.
        if (run <= 2) {
            for (unsigned r = 0; r < run; ++r) emit(0, 0, 0);
        } else if (run <= 18) {
            emit(1, 4, run - 3);
        } else if (run == 19) {
            emit(0, 0, 0);
            emit(1, 4, 15);
        } else {
            emit(2, 9, run - 20);
        }
    }
}

// Counts what write_small_lengths puts, step for step; the two must stay alike.
uint64_t small_lengths_bits(const uint8_t* len, unsigned nn, unsigned nbit, int special) {
    unsigned n = trimmed(len, nn);
    uint64_t bits = nbit;
    for (unsigned i = 0; i < n;) {
        unsigned k = len[i++];
        bits += k <= 6 ? 3 : k - 3;
        if (int(i) == special) {
            while (i < 6 && len[i] == 0) ++i;
            bits += 2;
        }
    }
    return bits;
}

void write_small_lengths(BitWriter& w, const uint8_t* len, unsigned nn, unsigned nbit, int special) {
    unsigned n = trimmed(len, nn);
    w.put(nbit, n);
    for (unsigned i = 0; i < n;) {
        unsigned k = len[i++];
        if (k <= 6)
            w.put(3, k);
        else
            w.put(k - 3, (1u << (k - 3)) - 2);
        // After the `special`-th length, two bits tell how many zeros up to index 5 are skipped:
        // 3, 4, 5, 0, 0, 2 sends a 2 there. With -1 this never happens.
        if (int(i) == special) {
            unsigned from = i;
            while (i < 6 && len[i] == 0) ++i;
            w.put(2, i - from);
        }
    }
}

}  // namespace

BlockPlan plan_block(const Frequencies& f) {
    BlockPlan p;
    p.literal_count = used_symbols(f.literal.data(), literal_symbols, p.only_literal);
    p.position_count = used_symbols(f.position.data(), position_symbols, p.only_position);
    build_lengths(f.literal.data(), literal_symbols, max_code_length, p.literal.data());
    build_lengths(f.position.data(), position_symbols, max_code_length, p.position.data());
    // The 16 bits of the token count that opens a block.
    uint64_t bits = 16;
    if (p.literal_count >= 2) {
        std::array<uint32_t, length_symbols> lf{};
        // The lengths are walked twice: first to count the symbols their own code is built from,
        // then to add up their cost in that code.
        walk_literal_lengths(p.literal.data(), [&](unsigned s, unsigned, unsigned) { ++lf[s]; });
        p.length_count = used_symbols(lf.data(), length_symbols, p.only_length);
        build_lengths(lf.data(), length_symbols, max_code_length, p.lengths.data());
        bits += p.length_count >= 2 ? small_lengths_bits(p.lengths.data(), length_symbols, 5, 3) : 10;
        bits += 9;
        walk_literal_lengths(p.literal.data(),
                             [&](unsigned s, unsigned extra, unsigned) { bits += p.lengths[s] + extra; });
        for (unsigned i = 0; i < literal_symbols; ++i) bits += uint64_t(f.literal[i]) * p.literal[i];
    } else {
        // The fixed form for a single symbol: 5 + 5 bits, then 9 + 9. Nothing is added for the
        // tokens, so the lone symbol must have length 0 for the size to agree with write_block.
        bits += 10 + 18;
    }
    bits += p.position_count >= 2 ? small_lengths_bits(p.position.data(), position_symbols, 4, -1) : 8;
    for (unsigned i = 0; i < position_symbols; ++i)
        bits += uint64_t(f.position[i]) * (p.position[i] + (i > 1 ? i - 1 : 0));
    p.bits = bits;
    return p;
}

void write_block(BitWriter& w, const BlockPlan& p, const std::vector<Token>& tokens, std::size_t from, std::size_t to) {
    std::array<uint16_t, literal_symbols> literal_code{};
    std::array<uint16_t, position_symbols> position_code{};
    make_codes(p.literal.data(), literal_symbols, literal_code.data());
    make_codes(p.position.data(), position_symbols, position_code.data());

    // The count has 16 bits, so a block may hold at most 65535 tokens.
    w.put(16, unsigned(to - from));
    if (p.literal_count >= 2) {
        std::array<uint16_t, length_symbols> length_code{};
        make_codes(p.lengths.data(), length_symbols, length_code.data());
        if (p.length_count >= 2) {
            write_small_lengths(w, p.lengths.data(), length_symbols, 5, 3);
        } else {
            w.put(5, 0);
            w.put(5, p.only_length);
        }
        w.put(9, trimmed(p.literal.data(), literal_symbols));
        walk_literal_lengths(p.literal.data(), [&](unsigned s, unsigned extra, unsigned value) {
            w.put(p.lengths[s], length_code[s]);
            w.put(extra, value);
        });
    } else {
        // A count of 0 followed by a symbol says that this symbol is the only one, so no table is
        // sent.
        w.put(5, 0);
        w.put(5, 0);
        w.put(9, 0);
        w.put(9, p.only_literal);
    }
    if (p.position_count >= 2) {
        write_small_lengths(w, p.position.data(), position_symbols, 4, -1);
    } else {
        w.put(4, 0);
        w.put(4, p.only_position);
    }
    for (std::size_t i = from; i < to; ++i) {
        const Token& t = tokens[i];
        w.put(p.literal[t.symbol], literal_code[t.symbol]);
        if (t.symbol < 256) continue;
        unsigned ps = position_symbol(t.distance);
        w.put(p.position[ps], position_code[ps]);
        // The symbol gives the distance's highest bit and the rest follows: distance 100 is symbol
        // 7, then 100 - 64 = 36 in six bits. Distances 0 and 1 need nothing more.
        if (ps > 1) w.put(ps - 1, t.distance - (1u << (ps - 1)));
    }
}

}  // namespace kaplore::format
