/*
 * Turns symbol frequencies into length-limited Huffman codes in two steps: build_lengths picks a
 * length for each symbol, and make_codes numbers the codes from the lengths alone. An unused
 * symbol has length 0 throughout.
 */
#include "press/huffman.hpp"

#include <algorithm>
#include <queue>
#include <vector>

namespace kaplore::press {

// `only` ends as the highest used symbol, so it names the sole one just when the result is 1.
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
    std::vector<unsigned> symbols;
    for (unsigned i = 0; i < count; ++i)
        if (f[i]) symbols.push_back(i);
    // With fewer than two used symbols every length stays 0, so the caller must handle that case
    // itself.
    if (symbols.size() < 2) return;

    // Plain Huffman tree: leaves 0..n-1, inner nodes after them.
    unsigned n = unsigned(symbols.size());
    std::vector<uint64_t> weight(2 * n - 1);
    std::vector<unsigned> parent(2 * n - 1, 0);
    using Item = std::pair<uint64_t, unsigned>;
    // Equal weights are taken lowest index first, which keeps the result repeatable.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    for (unsigned i = 0; i < n; ++i) {
        weight[i] = f[symbols[i]];
        heap.push({weight[i], i});
    }
    for (unsigned next = n; next < 2 * n - 1; ++next) {
        auto a = heap.top();
        heap.pop();
        auto b = heap.top();
        heap.pop();
        weight[next] = a.first + b.first;
        parent[a.second] = parent[b.second] = next;
        heap.push({weight[next], next});
    }
    std::vector<unsigned> depth(2 * n - 1, 0);
    // A parent's index is above its children's, so walking down from the root finds each parent's
    // depth ready.
    for (unsigned i = 2 * n - 2; i-- > 0;) depth[i] = depth[parent[i]] + 1;

    // Too long codes are cut to the limit and the Kraft sum restored by lengthening others.
    std::vector<unsigned> per_length(limit + 1, 0);
    for (unsigned i = 0; i < n; ++i) ++per_length[std::min(depth[i], limit)];
    uint64_t total = 0;
    for (unsigned len = 1; len <= limit; ++len) total += uint64_t(per_length[len]) << (limit - len);
    // Each round drops one code at the limit and splits a shorter one into two, keeping the count
    // and lowering the sum by 1. With limit 3 and weights 1, 1, 2, 4, 8, the cut lengths 3, 3, 3,
    // 2, 1 sum to 9 against 8; one round gives 3, 3, 3, 3, 1.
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

    // Most frequent symbols get the shortest codes.
    std::vector<unsigned> order(n);
    for (unsigned i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) { return weight[a] > weight[b]; });
    unsigned at = 0;
    for (unsigned len = 1; len <= limit; ++len)
        for (unsigned k = 0; k < per_length[len]; ++k) lengths[symbols[order[at++]]] = uint8_t(len);
}

// Codes of one length are consecutive in symbol order: lengths 1, 2, 3, 3 give 0, 10, 110, 111 in
// binary.
void make_codes(const uint8_t* lengths, unsigned count, uint16_t* codes) {
    unsigned per_length[max_code_length + 2] = {};
    for (unsigned i = 0; i < count; ++i) ++per_length[lengths[i]];
    // Unused symbols must not count, or they would shift the first code.
    per_length[0] = 0;
    unsigned next[max_code_length + 2] = {};
    unsigned code = 0;
    for (unsigned len = 1; len <= max_code_length; ++len) {
        code = (code + per_length[len - 1]) << 1;
        next[len] = code;
    }
    for (unsigned i = 0; i < count; ++i) codes[i] = lengths[i] ? uint16_t(next[lengths[i]]++) : 0;
}

}  // namespace kaplore::press
