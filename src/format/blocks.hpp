// The blocks of an lh5 stream as the encoder writes them: tokens, their frequencies, the
// codes chosen for a block with its exact size in bits, and the bit writer.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/decoder.hpp"

namespace kaplore::format {

struct Token {
    uint16_t symbol;    // 0-255 literal, 256-509 match of length symbol - 253
    uint16_t distance;  // matches only: offset - 1, as coded
};

inline unsigned position_symbol(unsigned distance) {
    return distance == 0 ? 0 : unsigned(32 - __builtin_clz(distance));
}

struct Frequencies {
    std::array<uint32_t, lh5::literal_symbols> literal{};
    std::array<uint32_t, lh5::position_symbols> position{};
    void add(const Token& t) {
        ++literal[t.symbol];
        if (t.symbol >= 256) ++position[position_symbol(t.distance)];
    }
    void add(const Frequencies& o) {
        for (unsigned i = 0; i < lh5::literal_symbols; ++i) literal[i] += o.literal[i];
        for (unsigned i = 0; i < lh5::position_symbols; ++i) position[i] += o.position[i];
    }
};

Frequencies count(const std::vector<Token>& tokens, std::size_t from = 0, std::size_t to = SIZE_MAX);

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    void put(unsigned n, unsigned value) {
        if (n == 0) return;
        acc_ = (acc_ << n) | (value & ((1u << n) - 1));
        count_ += n;
        while (count_ >= 8) {
            count_ -= 8;
            out_.push_back(uint8_t(acc_ >> count_));
        }
    }
    void flush() {
        if (count_) put(8 - count_, 0);
    }

private:
    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    unsigned count_ = 0;
};

// The codes of one block and its exact size in bits, header included.
struct BlockPlan {
    std::array<uint8_t, lh5::literal_symbols> literal{};
    std::array<uint8_t, lh5::position_symbols> position{};
    std::array<uint8_t, lh5::length_symbols> lengths{};  // the code for the literal code lengths
    unsigned literal_count = 0, only_literal = 0;
    unsigned position_count = 0, only_position = 0;
    unsigned length_count = 0, only_length = 0;
    uint64_t bits = 0;
};

BlockPlan plan_block(const Frequencies& f);
void write_block(BitWriter& w, const BlockPlan& p, const std::vector<Token>& tokens, std::size_t from, std::size_t to);

}  // namespace kaplore::format
