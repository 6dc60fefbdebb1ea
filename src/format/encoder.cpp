#include "format/encoder.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "format/blocks.hpp"
#include "format/decoder.hpp"
#include "format/match_finder.hpp"
#include "format/workers.hpp"

namespace kaplore::format {

using namespace lh5;

namespace {

constexpr unsigned chunk_bytes = 65535;  // parsed together; never more symbols than a block holds
constexpr unsigned max_block_symbols = 65535;
// What a level spends: the size of the match finder's hash heads, the match candidates looked
// at per position, the match length that ends the search, the length from which a match is
// taken whole (and not tried at every shorter length), how many positions into such a match
// still offer its rest as a match of their own, the cost-driven parses of a chunk, and
// whether the blocks split from a chunk are parsed again under their own codes.
struct Settings {
    unsigned hash_bits;
    unsigned max_chain;
    unsigned enough_length;
    unsigned nice_length;
    unsigned carried_positions;
    int passes;
    bool reparse_blocks;
};
constexpr Settings level_settings[max_level] = {
    {14, 8, 24, 16, 3, 1, false},
    {14, 16, 32, 24, 3, 1, false},
    {15, 32, max_match, 32, max_match, 1, false},
    {16, 128, max_match, 64, max_match, 2, true},
    {16, 256, max_match, 64, max_match, 3, true},
};
constexpr std::size_t min_block_tokens = 1024;
constexpr std::size_t chunks_per_thread = 4;  // chunks a batch parses (and holds) per thread
constexpr unsigned split_tries = 8;
constexpr uint64_t split_margin = 64;  // bits a cut must save
constexpr unsigned cost_scale = 16;    // costs in 1/16 bit

// ---- parsing one chunk ----

struct Costs {
    std::array<uint32_t, literal_symbols> literal{};
    std::array<uint32_t, position_symbols> position{};  // code bits plus extra bits
};

Costs costs_from(const BlockPlan& p) {
    Costs c;
    auto fill = [](const uint8_t* len, unsigned n, unsigned count, uint32_t* out) {
        unsigned longest = 0;
        for (unsigned i = 0; i < n; ++i) longest = std::max<unsigned>(longest, len[i]);
        for (unsigned i = 0; i < n; ++i) {
            unsigned bits = count < 2 ? (i == 0 ? 0 : 8) : len[i] ? len[i] : longest + 2;
            out[i] = bits * cost_scale;
        }
    };
    fill(p.literal.data(), literal_symbols, p.literal_count, c.literal.data());
    if (p.literal_count < 2)
        for (unsigned i = 0; i < literal_symbols; ++i) c.literal[i] = i == p.only_literal ? 0 : 12 * cost_scale;
    fill(p.position.data(), position_symbols, p.position_count, c.position.data());
    if (p.position_count < 2)
        for (unsigned i = 0; i < position_symbols; ++i) c.position[i] = (i == p.only_position ? 0 : 6) * cost_scale;
    for (unsigned i = 2; i < position_symbols; ++i) c.position[i] += (i - 1) * cost_scale;
    return c;
}

// Costs as the information content of each symbol under `f`: smoother than code lengths,
// so rarely used symbols are not shut out for good.
Costs entropy_costs(const Frequencies& f) {
    Costs c;
    auto fill = [](const uint32_t* freq, unsigned n, uint32_t* out) {
        double total = 0;
        for (unsigned i = 0; i < n; ++i) total += freq[i];
        double unseen = std::log2(total + 2) + 2;
        for (unsigned i = 0; i < n; ++i) {
            double bits = freq[i] ? std::log2(total / freq[i]) : unseen;
            out[i] = uint32_t(bits * cost_scale + 0.5);
        }
    };
    fill(f.literal.data(), literal_symbols, c.literal.data());
    fill(f.position.data(), position_symbols, c.position.data());
    for (unsigned i = 2; i < position_symbols; ++i) c.position[i] += (i - 1) * cost_scale;
    return c;
}

// The optimal parse's nodes: each packs the cheapest price to reach it over the step that does
// (price in the high bits, then the step's length and distance), so one unsigned minimum picks
// the best.
constexpr unsigned step_bits = 22, length_shift = 13;
constexpr uint64_t step_mask = (uint64_t(1) << step_bits) - 1;

struct NodePass {
    const uint8_t* bytes;
    const uint32_t* starts;  // matches of byte i: [starts[i], starts[i + 1])
    const Match* matches;
    const Costs* costs;
    unsigned nice_length;
    std::size_t count;
    uint64_t* node;  // count + 1 nodes, node 0 priced 0 and the rest unreached
};

// Lowers nodes [first, last] to the price of the step from `from` where that is cheaper. The
// loop the parse spends most of its time in: written so that it compiles to vector minimums.
[[gnu::always_inline]] inline void lower(uint64_t* __restrict ahead, const uint64_t* __restrict length_step,
                                         uint64_t from, std::size_t first, std::size_t last) {
    for (std::size_t len = first; len <= last; ++len) ahead[len] = std::min(ahead[len], from + length_step[len]);
}

// Prices every node in byte order: a literal step and each match's lengths from each reached one.
[[gnu::always_inline]] inline void price_nodes_of(const NodePass& p) {
    std::array<uint64_t, max_match + 1> length_step{};
    for (unsigned len = min_match; len <= max_match; ++len)
        length_step[len] = uint64_t(p.costs->literal[len + 253]) << step_bits | uint64_t(len) << length_shift;
    const unsigned nice = p.nice_length;
    for (std::size_t i = 0; i < p.count; ++i) {
        uint64_t* ahead = p.node + i;
        uint64_t base = ahead[0] >> step_bits;
        uint64_t lit = (base + p.costs->literal[p.bytes[i]]) << step_bits | uint64_t(1) << length_shift;
        ahead[1] = std::min(ahead[1], lit);
        unsigned previous = min_match - 1, room = unsigned(std::min<std::size_t>(p.count - i, max_match));
        for (uint32_t k = p.starts[i]; k < p.starts[i + 1] && previous < room; ++k) {
            const Match& m = p.matches[k];
            unsigned longest = std::min<unsigned>(m.length, room);
            uint64_t from = (base + p.costs->position[position_symbol(m.distance)]) << step_bits | m.distance;
            // A very long match is tried whole and at the lengths below the nice one.
            unsigned last = longest >= nice ? nice - 1 : longest;
            lower(ahead, length_step.data(), from, previous + 1, last);
            if (longest > last) ahead[longest] = std::min(ahead[longest], from + length_step[longest]);
            previous = longest;
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same pass compiled for AVX2 (four minimums at once).
[[gnu::target("avx2")]] void price_nodes_wide(const NodePass& p) { price_nodes_of(p); }
#endif

// The pass in the widest form the CPU runs.
void price_nodes(const NodePass& p) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) return price_nodes_wide(p);
#endif
    price_nodes_of(p);
}

class ChunkParser {
public:
    ChunkParser(std::span<const uint8_t> chunk, const std::vector<uint32_t>& starts, const std::vector<Match>& matches,
                unsigned nice_length, std::vector<uint64_t>& nodes)
        : chunk_(chunk), starts_(starts), matches_(matches), nice_length_(nice_length), node_(nodes) {}

    // A first parse for statistics: the longest match wherever there is one.
    std::vector<Token> greedy() const {
        std::vector<Token> out;
        for (std::size_t i = 0; i < chunk_.size();) {
            uint32_t a = starts_[i], b = starts_[i + 1];
            if (a == b) {
                out.push_back({chunk_[i], 0});
                ++i;
                continue;
            }
            const Match& m = matches_[b - 1];
            // Lazy: a longer match one byte on wins over this one.
            if (i + 1 < chunk_.size() && starts_[i + 1] != starts_[i + 2] &&
                matches_[starts_[i + 2] - 1].length > m.length + 1) {
                out.push_back({chunk_[i], 0});
                ++i;
                continue;
            }
            out.push_back({uint16_t(m.length + 253), m.distance});
            i += m.length;
        }
        return out;
    }

    // The cheapest parse of the chunk's bytes [begin, end) under `costs`.
    std::vector<Token> optimal(const Costs& costs, std::size_t begin = 0, std::size_t end = SIZE_MAX) {
        end = std::min(end, chunk_.size());
        std::size_t n = end - begin;
        node_.assign(n + 1, std::numeric_limits<uint64_t>::max());
        node_[0] = 0;
        NodePass pass{chunk_.data() + begin, starts_.data() + begin, matches_.data(), &costs, nice_length_, n,
                      node_.data()};
        price_nodes(pass);
        std::vector<Token> out;
        for (std::size_t i = n; i > 0;) {
            uint64_t step = node_[i] & step_mask;
            unsigned len = unsigned(step >> length_shift);
            if (len == 1)
                out.push_back({chunk_[begin + i - 1], 0});
            else
                out.push_back({uint16_t(len + 253), uint16_t(step & ((1u << length_shift) - 1))});
            i -= len;
        }
        std::reverse(out.begin(), out.end());
        return out;
    }

    // Parses [begin, end) starting from `tokens`, re-costing with each result while that pays.
    std::vector<Token> refine(std::vector<Token> tokens, std::size_t begin, std::size_t end, int passes) {
        Frequencies freq = count(tokens);
        BlockPlan plan = plan_block(freq);
        for (int pass = 0; pass < passes; ++pass) {
            std::vector<Token> better = optimal(pass % 2 == 0 ? entropy_costs(freq) : costs_from(plan), begin, end);
            Frequencies better_freq = count(better);
            BlockPlan better_plan = plan_block(better_freq);
            if (better_plan.bits >= plan.bits) continue;
            tokens.swap(better);
            plan = better_plan;
            freq = better_freq;
        }
        return tokens;
    }

private:
    std::span<const uint8_t> chunk_;
    const std::vector<uint32_t>& starts_;
    const std::vector<Match>& matches_;
    unsigned nice_length_;
    std::vector<uint64_t>& node_;
};

// Matches of every position of the chunk [begin, end): positions inside a long match take
// that match shortened instead of a search of their own, as far as the level carries it
// (beyond that they offer no match: the parse takes the long match whole or a shorter start).
void find_chunk_matches(MatchFinder& finder, std::size_t begin, std::size_t end, const Settings& settings,
                        std::vector<uint32_t>& starts, std::vector<Match>& matches) {
    starts.assign(1, 0);
    matches.clear();
    std::size_t skip_until = begin;
    Match carried{0, 0};
    for (std::size_t pos = begin; pos < end; ++pos) {
        std::size_t limit = end - pos;
        if (pos < skip_until) {
            finder.insert(pos);
            std::size_t into = pos - (skip_until - carried.length);
            unsigned len = unsigned(std::min<std::size_t>(carried.length - into, limit));
            if (len >= min_match && into <= settings.carried_positions)
                matches.push_back({uint16_t(len), carried.distance});
        } else {
            std::size_t first = matches.size();
            finder.find(pos, limit, matches);
            if (matches.size() > first && matches.back().length >= settings.nice_length) {
                carried = matches.back();
                skip_until = pos + carried.length;
            }
        }
        starts.push_back(uint32_t(matches.size()));
    }
}

Frequencies difference(const Frequencies& whole, const Frequencies& part) {
    Frequencies d;
    for (unsigned i = 0; i < literal_symbols; ++i) d.literal[i] = whole.literal[i] - part.literal[i];
    for (unsigned i = 0; i < position_symbols; ++i) d.position[i] = whole.position[i] - part.position[i];
    return d;
}

// Cuts [from, to) where two blocks cost fewer bits than one, recursively; appends the ends.
// The frequencies before each tried cut come from one pass over the range.
void split_tokens(const std::vector<Token>& tokens, std::size_t from, std::size_t to, std::vector<std::size_t>& cuts) {
    std::size_t n = to - from;
    if (n >= 2 * min_block_tokens) {
        std::array<Frequencies, split_tries + 1> before;  // entry k: the tokens before cut k
        std::array<std::size_t, split_tries + 1> cut;
        for (unsigned k = 0; k <= split_tries; ++k) cut[k] = from + n * k / split_tries;
        for (unsigned k = 1; k <= split_tries; ++k) {
            before[k] = before[k - 1];
            for (std::size_t i = cut[k - 1]; i < cut[k]; ++i) before[k].add(tokens[i]);
        }
        const Frequencies& all = before[split_tries];
        uint64_t whole = plan_block(all).bits, best = whole;
        std::size_t best_cut = 0;
        for (unsigned k = 1; k < split_tries; ++k) {
            uint64_t bits = plan_block(before[k]).bits + plan_block(difference(all, before[k])).bits;
            if (bits < best) {
                best = bits;
                best_cut = cut[k];
            }
        }
        if (best_cut != 0 && best + split_margin < whole) {
            split_tokens(tokens, from, best_cut, cuts);
            split_tokens(tokens, best_cut, to, cuts);
            return;
        }
    }
    cuts.push_back(to);
}

}  // namespace

namespace {

// Parses one chunk into its blocks. Chunks depend only on the data (the dictionary is the
// input itself), so they are parsed independently: the finder is seeded with the dictionary's
// worth of bytes before the chunk.
std::vector<std::vector<Token>> parse_chunk(std::span<const uint8_t> data, std::size_t begin, std::size_t end,
                                            const Settings& settings) {
    // What a chunk is parsed in, kept by each thread for its next chunk: a chunk's tables and
    // lists run to megabytes, which fresh allocations would take from the kernel page by page.
    struct Scratch {
        MatchFinder finder;
        std::vector<uint32_t> starts;
        std::vector<Match> matches;
        std::vector<uint64_t> nodes;
    };
    thread_local Scratch scratch;
    MatchFinder& finder = scratch.finder;
    finder.start(data, settings.max_chain, settings.hash_bits, settings.enough_length);
    for (std::size_t p = begin > dictionary ? begin - dictionary : 0; p < begin; ++p) finder.insert(p);
    std::vector<uint32_t>& starts = scratch.starts;
    std::vector<Match>& matches = scratch.matches;
    find_chunk_matches(finder, begin, end, settings, starts, matches);
    ChunkParser parser(data.subspan(begin, end - begin), starts, matches, settings.nice_length, scratch.nodes);
    std::vector<Token> tokens = parser.refine(parser.greedy(), 0, end - begin, settings.passes);

    // Blocks where the statistics change, each parsed again under its own codes.
    std::vector<std::size_t> cuts = {0};
    split_tokens(tokens, 0, tokens.size(), cuts);
    std::vector<std::vector<Token>> blocks;
    std::size_t byte = 0;
    for (std::size_t b = 0; b + 1 < cuts.size(); ++b) {
        std::vector<Token> piece(tokens.begin() + long(cuts[b]), tokens.begin() + long(cuts[b + 1]));
        std::size_t bytes = 0;
        for (const Token& t : piece) bytes += t.symbol < 256 ? 1 : t.symbol - 253;
        if (cuts.size() > 2 && settings.reparse_blocks) piece = parser.refine(std::move(piece), byte, byte + bytes, 1);
        byte += bytes;
        blocks.push_back(std::move(piece));
    }
    return blocks;
}

// Gathers blocks into one while that is smaller than two, and writes them.
class BlockGatherer {
public:
    explicit BlockGatherer(BitWriter& writer) : writer_(writer) {}
    void add(std::vector<Token> tokens) {
        Frequencies freq = count(tokens);
        uint64_t bits = plan_block(freq).bits;
        if (!pending_.empty() && pending_.size() + tokens.size() <= max_block_symbols) {
            Frequencies joined = pending_freq_;
            joined.add(freq);
            uint64_t joined_bits = plan_block(joined).bits;
            if (joined_bits < pending_bits_ + bits) {
                pending_.insert(pending_.end(), tokens.begin(), tokens.end());
                pending_freq_ = joined;
                pending_bits_ = joined_bits;
                return;
            }
        }
        flush();
        pending_ = std::move(tokens);
        pending_freq_ = freq;
        pending_bits_ = bits;
    }
    void flush() {
        if (pending_.empty()) return;
        write_block(writer_, plan_block(pending_freq_), pending_, 0, pending_.size());
        pending_.clear();
    }

private:
    BitWriter& writer_;
    std::vector<Token> pending_;
    Frequencies pending_freq_;
    uint64_t pending_bits_ = 0;
};

}  // namespace

std::vector<uint8_t> lh5_encode(std::span<const uint8_t> data, int level) {
    const Settings& settings = level_settings[std::clamp(level, min_level, max_level) - 1];
    std::vector<uint8_t> out;
    out.reserve(data.size() / 2 + 64);
    BitWriter writer(out);
    BlockGatherer gatherer(writer);

    std::size_t chunks = (data.size() + chunk_bytes - 1) / chunk_bytes;
    for (std::size_t first = 0, last; first < chunks; first = last) {
        // Helpers only from the threads that no other work of this process keeps busy; a batch
        // holds a few chunks for each thread.
        unsigned helpers =
            WorkerShare::claim(unsigned(std::min<std::size_t>(WorkerShare::limit(), chunks - first) - 1));
        last = std::min(chunks, first + chunks_per_thread * (helpers + 1));
        std::vector<std::vector<std::vector<Token>>> parsed(last - first);
        std::atomic<std::size_t> next{first};
        auto work = [&] {
            for (std::size_t c; (c = next++) < last;)
                parsed[c - first] =
                    parse_chunk(data, c * chunk_bytes, std::min(data.size(), (c + 1) * chunk_bytes), settings);
        };
        std::vector<std::thread> threads;
        for (unsigned w = 0; w < helpers; ++w) threads.emplace_back(work);
        work();
        for (auto& t : threads) t.join();
        WorkerShare::release(helpers);
        for (auto& blocks : parsed)
            for (auto& block : blocks) gatherer.add(std::move(block));
    }
    gatherer.flush();
    writer.flush();
    out.push_back(0);  // the decoder reads up to two bytes ahead of the last code bit
    return out;
}

}  // namespace kaplore::format
