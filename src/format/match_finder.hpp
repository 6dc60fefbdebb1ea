// Match search for the encoder: the nearest earlier occurrence for three bytes, and a chain
// of four-byte hashes for longer matches, within the 8192-byte dictionary.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "format/decoder.hpp"

namespace kaplore::format {

struct Match {
    uint16_t length;
    uint16_t distance;  // offset - 1, as coded
};

class MatchFinder {
public:
    // Forgets every position and searches `data` from now on, in the tables it already has:
    // heads of `hash_bits` bits, up to `max_chain` candidates a position, and a match of
    // `enough_length` ending the search at a position.
    void start(std::span<const uint8_t> data, unsigned max_chain, unsigned hash_bits, unsigned enough_length) {
        data_ = data;
        max_chain_ = max_chain;
        enough_length_ = enough_length;
        hash_shift_ = 32 - hash_bits;
        head3_.assign(std::size_t(1) << hash_bits, -1);
        head4_.assign(std::size_t(1) << hash_bits, -1);
        prev_.assign(dictionary, -1);
    }

    // Appends the matches at `pos` (increasing lengths, the nearest distance for each), capped
    // at `limit` bytes, and inserts the position. Three-byte matches come from the last
    // position with the same three bytes; longer ones from the chain of four-byte hashes.
    void find(std::size_t pos, std::size_t limit, std::vector<Match>& out) {
        if (pos + min_match > data_.size()) return;
        int32_t near3 = head3_[hash3(pos)];
        head3_[hash3(pos)] = int32_t(pos);
        std::size_t max_len = std::min<std::size_t>({max_match, data_.size() - pos, limit});
        int32_t cand = -1;
        if (pos + 4 <= data_.size()) {
            unsigned h = hash4(pos);
            cand = head4_[h];
            head4_[h] = int32_t(pos);
            prev_[pos & (dictionary - 1)] = cand;
        }
        if (max_len < min_match) return;
        const uint8_t* here = data_.data() + pos;
        unsigned best = min_match - 1;
        if (near3 >= 0 && pos - std::size_t(near3) <= max_offset) {
            unsigned len = common_length(here, data_.data() + near3, unsigned(max_len));
            if (len >= min_match) {
                best = len;
                out.push_back({uint16_t(len), uint16_t(pos - std::size_t(near3) - 1)});
                if (len >= max_len) return;
            }
        }
        // A candidate can only beat `best` if its bytes up to `best` match: the four that end
        // there (the first three while there is no match yet) are compared in one step.
        if (cand < 0) return;
        constexpr uint32_t first_three = std::endian::native == std::endian::little ? 0xFFFFFFu : 0xFFFFFF00u;
        unsigned probe = best >= 3 ? best - 3 : 0;
        uint32_t mask = best >= 3 ? ~0u : first_three, wanted = load32(here + probe) & mask;
        unsigned chain = max_chain_;
        for (; cand >= 0 && chain > 0; --chain) {
            std::size_t offset = pos - std::size_t(cand);
            if (offset > max_offset) break;
            // The next link is read before the test, which the CPU cannot foresee well.
            int32_t next = prev_[std::size_t(cand) & (dictionary - 1)];
            const uint8_t* there = data_.data() + cand;
            if ((load32(there + probe) & mask) == wanted) {
                unsigned len = common_length(here, there, unsigned(max_len));
                if (len > best) {
                    best = len;
                    out.push_back({uint16_t(len), uint16_t(offset - 1)});
                    if (len >= max_len || len >= enough_length_) break;
                    if (len >= good_length) chain = std::min(chain, max_chain_ / 4);  // long enough: look less
                    probe = best - 3;
                    mask = ~0u;
                    wanted = load32(here + probe);
                }
            }
            if (next >= cand) break;
            cand = next;
        }
    }

    void insert(std::size_t pos) {
        if (pos + min_match > data_.size()) return;
        head3_[hash3(pos)] = int32_t(pos);
        if (pos + 4 > data_.size()) return;
        unsigned h = hash4(pos);
        prev_[pos & (dictionary - 1)] = head4_[h];
        head4_[h] = int32_t(pos);
    }

private:
    static constexpr unsigned good_length = 64;  // a match this long cuts the search to a quarter
    static constexpr unsigned dictionary = lh5::dictionary, max_offset = lh5::dictionary - 1,
                              min_match = lh5::min_match, max_match = lh5::max_match;

    unsigned hash3(std::size_t pos) const {
        const uint8_t* p = data_.data() + pos;
        uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        return (v * 2654435761u) >> hash_shift_;
    }
    static uint32_t load32(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    unsigned hash4(std::size_t pos) const {
        uint32_t v;
        std::memcpy(&v, data_.data() + pos, 4);
        return (v * 2654435761u) >> hash_shift_;
    }
    static unsigned common_length(const uint8_t* a, const uint8_t* b, unsigned max) {
        unsigned n = 0;
        while (n + 8 <= max) {
            uint64_t x, y;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y) return n + unsigned(__builtin_ctzll(x ^ y) >> 3);
            n += 8;
        }
        while (n < max && a[n] == b[n]) ++n;
        return n;
    }

    std::span<const uint8_t> data_;
    unsigned max_chain_ = 0;
    unsigned enough_length_ = 0;
    unsigned hash_shift_ = 0;
    std::vector<int32_t> head3_;
    std::vector<int32_t> head4_;
    std::vector<int32_t> prev_;
};

}  // namespace kaplore::format
