// A stream decoded ahead on a worker, written by press, against press decoding it itself: the
// same bytes, writes, spinner steps and error text, and the same stored bytes taken, for
// intact, damaged and cut-short streams, with the small and the large input buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "format/ahead.hpp"
#include "press_fixture.hpp"

namespace kaplore::format::testing {
namespace {

// All that can be observed of one decode, gathered the same way for both paths so that they can be
// compared field by field.
struct Seen {
    uint16_t code = 0;
    Bytes output;
    std::vector<std::string> errors;
    std::vector<std::size_t> writes;
    std::string spins;
    uint32_t consumed = 0;  // stored bytes the reader took
};

// The reference run. The final position of handle 5 tells how many stored bytes were taken.
Seen decoded_by_press(uint16_t bias, const Bytes& stored, uint32_t expanded) {
    PressHarness h(bias);
    Result r = h.decode(stored, expanded);
    return {r.code, r.output, r.errors, h.last_files.write_sizes, h.last_files.spins, uint32_t(h.last_files.pos[5])};
}

Seen decoded_ahead(uint16_t bias, const Bytes& stored, uint32_t expanded) {
    // The harness supplies the engine, and the pool is given that engine's input buffer size, so
    // that both paths work with the same bias.
    PressHarness h(bias);
    DecodeAhead pool(2, std::size_t(16) << 20, 0, h.engine.input_buffer_size());
    // The same key must be used to start the stream and to take it back.
    StreamKey key{1, 5, 0, uint32_t(stored.size()), expanded, 0};
    Buffer bytes = pool.buffer(stored.size());
    std::memcpy(bytes.bytes.get(), stored.data(), stored.size());
    pool.start(key, std::move(bytes), expanded);
    AheadStream* stream = pool.take(key);
    EXPECT_NE(stream, nullptr);
    MemoryFiles files;
    Seen seen;
    PressCall call;
    call.mode = mode::decompress;
    call.input_handle = files.add({});  // never read
    call.output_handle = 1;
    call.compressed_size = uint32_t(stored.size());
    call.expanded_size = expanded;
    // Both callbacks append to one list, so the order between errors and messages is compared too.
    call.error = [&](const char* t) { seen.errors.push_back(t); };
    call.message = call.error;
    call.ahead = stream;
    call.io = files.io();
    seen.code = h.engine.press(call);
    seen.output = files.data[1];
    seen.writes = files.write_sizes;
    seen.spins = files.spins;
    seen.consumed = stream->consumed();
    // No read went through the file layer, so the output can only have come from the stream.
    EXPECT_TRUE(files.read_sizes.empty());
    return seen;
}

void expect_same(const Seen& ahead, const Seen& press) {
    EXPECT_EQ(ahead.code, press.code);
    EXPECT_EQ(ahead.output, press.output);
    EXPECT_EQ(ahead.errors, press.errors);
    EXPECT_EQ(ahead.writes, press.writes);
    EXPECT_EQ(ahead.spins, press.spins);
    EXPECT_EQ(ahead.consumed, press.consumed);
}

struct Damage {
    const char* name;
    void (*apply)(Bytes& stored);
};

// The intact entry must stay first, because the test recognises it as damages[0]. Both ways of
// altering a byte always change it: the XOR flips one bit, and b * 7 + 1 never equals b modulo
// 256, since 6 * b + 1 is odd.
const Damage damages[] = {
    {"intact", [](Bytes&) {}},
    {"a flipped byte far in", [](Bytes& s) { s[s.size() * 3 / 4] ^= 0x40; }},
    {"garbled from the middle",
     [](Bytes& s) {
         for (std::size_t i = s.size() / 2; i < s.size(); i += 5) s[i] = uint8_t(s[i] * 7 + 1);
     }},
    {"cut short", [](Bytes& s) { s.resize(s.size() * 2 / 3); }},
};

TEST(DecodeAhead, WritesWhatPressWouldAndStopsWhereItWould) {
    Bytes data = text_bytes(300000);
    Bytes stored = frame_stream(lh5_encode(data));
    for (uint16_t bias : {uint16_t(0), uint16_t(100)})
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(damage.name) + ", bias " + std::to_string(bias));
            // Each case damages a fresh copy. A cut stream passes its shorter stored size, but the
            // expanded size stays that of the whole data.
            Bytes damaged = stored;
            damage.apply(damaged);
            Seen press = decoded_by_press(bias, damaged, uint32_t(data.size()));
            expect_same(decoded_ahead(bias, damaged, uint32_t(data.size())), press);
            // Agreement alone would also hold if both paths were wrong alike, so the intact stream
            // is checked against the source data as well.
            if (damage.apply == damages[0].apply) EXPECT_EQ(press.output, data);
        }
}

TEST(DecodeAhead, KeepsOnlyWhatFitsAndDropsWhatIsNoLongerWanted) {
    // The pool gets 3 MB: one ring of 2 MB fits, a second would bring the total to 4 MB.
    DecodeAhead pool(1, 3u << 20, 1u << 20, 4096);
    StreamKey first{1, 5, 100, 1000, 4u << 20, 0}, second{2, 5, 1100, 1000, 4u << 20, 0};
    ASSERT_TRUE(pool.has_room(1000, 4u << 20));  // a ring of 2 MB at most
    Bytes stored = frame_stream(lh5_encode(text_bytes(1000)));
    auto bytes = [&] {
        Buffer b = pool.buffer(1000);
        // The frame may be shorter than the 1000 bytes asked for, so the copy stops at whichever
        // ends first.
        std::memcpy(b.bytes.get(), stored.data(), std::min<std::size_t>(1000, stored.size()));
        return b;
    };
    pool.start(first, bytes(), 4u << 20);
    EXPECT_FALSE(pool.has_room(1000, 4u << 20));
    // Dropping the first stream must give its room back, or the second could not start.
    pool.keep_only({second});
    EXPECT_FALSE(pool.holds(first));
    EXPECT_TRUE(pool.has_room(1000, 4u << 20));
    pool.start(second, bytes(), 4u << 20);
    // A dropped key yields null, and taking the wanted stream leaves the pool holding none.
    EXPECT_EQ(pool.take(first), nullptr);
    EXPECT_NE(pool.take(second), nullptr);
    EXPECT_EQ(pool.streams(), 0u);
}

}  // namespace
}  // namespace kaplore::format::testing
