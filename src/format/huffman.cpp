/*
 * Turns symbol frequencies into length-limited prefix codes. build_lengths merges the two lightest
 * nodes until one tree is left, takes each leaf's depth as its length and repairs the set if the
 * limit cut some. make_codes then numbers the symbols from the lengths alone, so a decoder that
 * knows only the lengths arrives at the same codes.
 */
#include "format/huffman.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace kaplore::format {

unsigned used_symbols(const uint32_t* f, unsigned count, unsigned& only) {
    unsigned used = 0;
    only = 0;
    for (unsigned i = 0; i < count; ++i)
        if (f[i]) {
            ++used;
            only = i;
        }
    return used;
}

void build_lengths(const uint32_t* f, unsigned count, unsigned limit, uint8_t* lengths) {
    std::fill(lengths, lengths + count, 0);
    constexpr unsigned most = 1024;
    std::array<unsigned, most> leaf;  // symbols, lightest first
    unsigned n = 0;
    for (unsigned i = 0; i < count && n < most; ++i)
        if (f[i]) leaf[n++] = i;
    if (n < 2) return;
    // A stable sort keeps symbols of equal weight in symbol order, so the same frequencies give
    // the same lengths everywhere.
    std::stable_sort(leaf.begin(), leaf.begin() + n, [&](unsigned a, unsigned b) { return f[a] < f[b]; });

    // Two queues: the sorted leaves and the inner nodes, which come out in weight order.
    std::array<uint64_t, 2 * most> weight;
    std::array<unsigned, 2 * most> parent;
    for (unsigned i = 0; i < n; ++i) weight[i] = f[leaf[i]];
    unsigned next_leaf = 0, next_inner = n;
    auto take = [&](unsigned made) {
        // Inner nodes exist only below `made`; beyond it weights are not set yet. On a tie the
        // leaf goes first, which keeps the tree shallower.
        if (next_leaf < n && (next_inner >= made || weight[next_leaf] <= weight[next_inner])) return next_leaf++;
        return next_inner++;
    };
    for (unsigned made = n; made < 2 * n - 1; ++made) {
        unsigned a = take(made), b = take(made);
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = made;
    }
    std::array<unsigned, 2 * most> depth;
    depth[2 * n - 2] = 0;
    // A parent's index is above its children's, so going down from the root at 2n - 2 finds each
    // parent's depth already set.
    for (unsigned i = 2 * n - 2; i-- > 0;) depth[i] = depth[parent[i]] + 1;

    // Too long codes are cut to the limit and the Kraft sum restored by lengthening others.
    std::array<unsigned, max_code_length + 2> per_length{};
    for (unsigned i = 0; i < n; ++i) ++per_length[std::min(depth[i], limit)];
    uint64_t total = 0;
    for (unsigned len = 1; len <= limit; ++len) total += uint64_t(per_length[len]) << (limit - len);
    // Each turn takes one code off the limit and hangs it beside a shorter code that moves one
    // level down, so the number of codes stays and the sum falls by one. With limit 2, depths 1,
    // 2, 3, 3 are cut to 1, 2, 2, 2 with sum 5 against 4; one turn gives four codes of length 2.
    while (total > (uint64_t(1) << limit)) {
        --per_length[limit];
        for (unsigned len = limit - 1; len > 0; --len)
            if (per_length[len]) {
                --per_length[len];
                per_length[len + 1] += 2;
                break;
            }
        --total;
    }

    // The heaviest symbols get the shortest codes.
    unsigned at = n;
    for (unsigned len = 1; len <= limit; ++len)
        for (unsigned k = 0; k < per_length[len]; ++k) lengths[leaf[--at]] = uint8_t(len);
}

void make_codes(const uint8_t* lengths, unsigned count, uint16_t* codes) {
    unsigned per_length[max_code_length + 2] = {};
    for (unsigned i = 0; i < count; ++i) ++per_length[lengths[i]];
    // Unused symbols take no code space; counted here, they would shift every code.
    per_length[0] = 0;
    unsigned next[max_code_length + 2] = {};
    unsigned code = 0;
    for (unsigned len = 1; len <= max_code_length; ++len) {
        // Lengths 1, 2, 2 give first codes 0 and (0 + 1) << 1 = 2, so the symbols get 0, 10 and 11
        // in binary.
        code = (code + per_length[len - 1]) << 1;
        next[len] = code;
    }
    for (unsigned i = 0; i < count; ++i) codes[i] = lengths[i] ? uint16_t(next[lengths[i]]++) : 0;
}

}  // namespace kaplore::format
