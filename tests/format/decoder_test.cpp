// Streams made token by token, for the places where the decoder's copies meet an edge: the
// dictionary of spaces before the first byte, matches at every short distance, a match that
// runs on past the end of an 8192-byte call or past the end of the file, blocks of few
// symbols. Each is checked against a plain model of what the tokens mean.
#include <gtest/gtest.h>

#include <random>

#include "format/blocks.hpp"
#include "press_fixture.hpp"

namespace kaplore::format::testing {
namespace {

Token literal(uint8_t byte) { return {byte, 0}; }
Token match(unsigned length, unsigned distance) { return {uint16_t(length + 253), uint16_t(distance - 1)}; }

// The stored form of `tokens`, cut into blocks of the sizes `per_block` gives in turn.
Bytes stream_of(const std::vector<Token>& tokens, const std::vector<std::size_t>& per_block) {
    Bytes raw;
    BitWriter w(raw);
    for (std::size_t from = 0, k = 0; from < tokens.size(); from += per_block[k++ % per_block.size()]) {
        std::size_t to = std::min(tokens.size(), from + per_block[k % per_block.size()]);
        write_block(w, plan_block(count(tokens, from, to)), tokens, from, to);
    }
    w.flush();
    raw.push_back(0);  // the padding the packer adds after every stream
    return frame_stream(raw);
}

// What the tokens mean: a dictionary of 8192 spaces, then each token in turn.
Bytes model(const std::vector<Token>& tokens) {
    Bytes out(8192, ' ');
    for (const Token& t : tokens) {
        if (t.symbol < 256) {
            out.push_back(uint8_t(t.symbol));
            continue;
        }
        std::size_t from = out.size() - (t.distance + 1u);
        for (unsigned k = 0; k < t.symbol - 253u; ++k) out.push_back(out[from + k]);
    }
    return Bytes(out.begin() + 8192, out.end());
}

void expect_decodes(const std::vector<Token>& tokens, const std::vector<std::size_t>& per_block, std::size_t cut_short,
                    const char* what) {
    Bytes expected = model(tokens);
    expected.resize(expected.size() - cut_short);
    PressHarness h;
    ASSERT_EQ(h.setup_result, 0);
    Result r = h.decode(stream_of(tokens, per_block), uint32_t(expected.size()));
    EXPECT_TRUE(r.errors.empty()) << what << ": " << (r.errors.empty() ? "" : r.errors[0]);
    EXPECT_TRUE(r.output == expected) << what;
}

TEST(DecoderEdges, MatchesIntoTheDictionaryOfSpaces) {
    // Before any output, then reaching back across the start into the spaces.
    std::vector<Token> tokens = {match(10, 100), literal('a'), literal('b'), match(40, 8192), match(5, 3)};
    expect_decodes(tokens, {SIZE_MAX}, 0, "spaces");
}

TEST(DecoderEdges, EveryShortDistanceAtEveryLengthClass) {
    std::vector<Token> tokens;
    for (int i = 0; i < 32; ++i) tokens.push_back(literal(uint8_t('A' + i % 26)));
    for (unsigned distance = 1; distance <= 33; ++distance)
        for (unsigned length : {3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 256u}) tokens.push_back(match(length, distance));
    expect_decodes(tokens, {SIZE_MAX}, 0, "short distances");
}

TEST(DecoderEdges, MatchesAcrossCallsAndPastTheEndOfTheFile) {
    // Long matches from far back, so that many of them straddle a multiple of 8192.
    std::vector<Token> tokens;
    for (int i = 0; i < 600; ++i) tokens.push_back(literal(uint8_t(i * 37)));
    for (int i = 0; i < 400; ++i) tokens.push_back(match(256 - unsigned(i % 7), 600 + unsigned(i * 13) % 7000));
    for (std::size_t cut : {0, 1, 100, 255})
        expect_decodes(tokens, {SIZE_MAX}, cut, ("cut short by " + std::to_string(cut)).c_str());
}

TEST(DecoderEdges, BlocksOfOneToSeveralSymbols) {
    std::vector<Token> tokens;
    for (int i = 0; i < 3000; ++i)
        tokens.push_back(i % 5 == 4 ? match(3 + unsigned(i % 40), 1 + unsigned(i % 500)) : literal(uint8_t(i)));
    for (std::size_t per_block : {1, 2, 3, 7, 1000})
        expect_decodes(tokens, {per_block}, 0, ("blocks of " + std::to_string(per_block)).c_str());
}

TEST(DecoderEdges, TokenMixesOfEveryShapeMatchTheModel) {
    // Skewed and even mixes, so that codes of every length meet: literals in pairs or alone,
    // matches whose codes fit the fast table with up to 12 extra bits, runs of far, long
    // matches that leave the bit reader low at the end of a call, and codes too long for the
    // table.
    struct Shape {
        unsigned literal_percent, alphabet, longest, farthest;
        bool skewed;
    };
    const Shape shapes[] = {{90, 8, 10, 64, true},      {60, 256, 256, 8192, false}, {10, 4, 256, 8192, true},
                            {50, 64, 20, 8192, true},   {2, 256, 256, 8192, true},   {70, 256, 8, 16, false},
                            {30, 2, 256, 8192, false}, {95, 256, 40, 8192, true}};
    unsigned seed = 0;
    for (const Shape& shape : shapes) {
        std::mt19937 rng(++seed);
        // Skewed: a few symbols most of the time, the rest rarely, so their codes grow long.
        auto pick = [&](unsigned n) { return shape.skewed && rng() % 8 != 0 ? unsigned(rng() % std::min(n, 3u)) : unsigned(rng() % n); };
        std::vector<Token> tokens;
        for (int i = 0; i < 40000; ++i) {
            if (rng() % 100 < shape.literal_percent) {
                tokens.push_back(literal(uint8_t(pick(shape.alphabet) * 7)));
                continue;
            }
            unsigned length = shape.longest - pick(shape.longest - 2);
            unsigned distance = shape.farthest - pick(shape.farthest);
            tokens.push_back(match(length, distance));
        }
        // Short blocks skip the fast path's step table: blocks either side of where that
        // starts, alone and in turn within one stream.
        const std::vector<std::vector<std::size_t>> cuts = {{5000}, {SIZE_MAX}, {2047}, {2048}, {300, 5000, 2047, 2048}};
        for (const auto& per_block : cuts)
            expect_decodes(tokens, per_block, 0, ("shape " + std::to_string(seed)).c_str());
    }
}

}  // namespace
}  // namespace kaplore::format::testing
