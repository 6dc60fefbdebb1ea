/*
 * Checks that data survives the trip through the LH5 encoder, the block framing and the decoder
 * behind the press engine. Test data goes through lh5_encode and frame_stream, then a PressHarness
 * decodes it and the output is compared with the input. Tests that vary the level, the threads or
 * the fragments call the encoder themselves instead of going through expect_round_trip. The Engine
 * tests look at what a run does besides its output: write sizes, spinner characters and allocation
 * tags. A harness keeps its engine between decodes, so spinner state carries from one decode to
 * the next.
 */
#include <gtest/gtest.h>

#include "format/crc.hpp"
#include "format/workers.hpp"
#include "press_fixture.hpp"

namespace kaplore::format::testing {
namespace {

Bytes stored_form(const Bytes& data) { return frame_stream(lh5_encode(data)); }

// The ASSERT leaves this helper alone, not the test that called it, so a failed setup skips one
// case and the caller goes on to the next.
void expect_round_trip(const Bytes& data, uint16_t bias, const char* what) {
    PressHarness h(bias);
    ASSERT_EQ(h.setup_result, 0);
    Result r = h.decode(stored_form(data), uint32_t(data.size()));
    EXPECT_TRUE(r.errors.empty()) << what << ": " << (r.errors.empty() ? "" : r.errors[0]);
    EXPECT_EQ(r.code, 0) << what;
    EXPECT_TRUE(r.output == data) << what << " size " << data.size();
}

TEST(RoundTrip, AwkwardSizes) {
    // The sizes sit on both sides of 4094, the data bytes in a 4096-byte framed block, of the
    // 8192-byte write, and of 28658, which is 7 blocks of 4094.
    for (std::size_t n : {0, 1, 2, 3, 4093, 4094, 4095, 4096, 8191, 8192, 8193, 28658, 28659, 70000}) {
        for (uint16_t bias : {0, 100}) {
            expect_round_trip(text_bytes(n), bias, "text");
            expect_round_trip(random_bytes(n), bias, "random");
        }
    }
}

TEST(RoundTrip, RepeatedByteAndRuns) {
    expect_round_trip(Bytes(100000, 'z'), 100, "one repeated byte");
    Bytes runs;
    // Ten passes over the lengths 0 to 299. Neighbouring runs differ in value, so they stay
    // separate runs.
    for (int i = 0; i < 3000; ++i) runs.insert(runs.end(), std::size_t(i % 300), uint8_t(i));
    expect_round_trip(runs, 100, "runs of every length");
    // Matches that overlap their source by 2 to 9 bytes, at lengths across the word sizes the
    // decoder copies in and across the 8192-byte calls.
    Bytes periods;
    for (int i = 0; i < 4000; ++i) {
        // Periods go from 2 to 9 and lengths from 3 to 256, the shortest and longest LH5 match.
        // For i = 10 the period is 4 and the length 3 + 370 % 254 = 119.
        unsigned period = 2 + unsigned(i) % 8, length = 3 + unsigned(i * 37) % 254;
        for (unsigned k = 0; k < length; ++k) periods.push_back(uint8_t('a' + (k % period) + i % 5));
    }
    expect_round_trip(periods, 100, "short periods");
}

TEST(RoundTrip, EveryLevel) {
    Bytes data = text_bytes(300000, 3);
    Bytes noise = random_bytes(20000, 5);
    data.insert(data.begin() + 100000, noise.begin(), noise.end());
    std::size_t best = 0;
    for (int level = min_level; level <= max_level; ++level) {
        Bytes stored = frame_stream(lh5_encode(data, level));
        PressHarness h;
        Result r = h.decode(stored, uint32_t(data.size()));
        EXPECT_EQ(r.code, 0) << level;
        EXPECT_TRUE(r.output == data) << level;
        // This is the size at max_level, not the smallest seen; levels in between are checked for
        // correct output but not for size.
        if (level == max_level) best = stored.size();
    }
    EXPECT_LE(best, frame_stream(lh5_encode(data, min_level)).size());
}

TEST(RoundTrip, SeveralMegabytesOfMixedData) {
    Bytes data = text_bytes(3 << 20);
    Bytes noise = random_bytes(1 << 20, 7);
    data.insert(data.begin() + (1 << 20), noise.begin(), noise.end());
    Bytes stored = stored_form(data);
    // The limit is 2516582 of 4194304 bytes. If the 1 MB of noise does not shrink, about 1.4 MB is
    // left for the 3 MB of text.
    EXPECT_LT(stored.size(), data.size() * 6 / 10);
    PressHarness h;
    Result r = h.decode(stored, uint32_t(data.size()));
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.output == data);
}

// Chunks are parsed apart, so the threads an encode gets change nothing in what it writes;
// and an encode gives back every thread it took.
TEST(RoundTrip, TheStreamIsTheSameWhateverThreadsAreFree) {
    Bytes data = text_bytes(2 << 20, 9);
    Bytes spread = lh5_encode(data);
    // Takes the whole share so that the second encode finds no thread free; the claim of one more
    // must then get 0.
    unsigned taken = WorkerShare::claim(WorkerShare::limit());
    EXPECT_EQ(WorkerShare::claim(1), 0u);
    Bytes alone = lh5_encode(data);
    WorkerShare::release(taken);
    EXPECT_TRUE(alone == spread);
    // Getting the same count again shows that neither encode kept a thread. The share outlives
    // this test, so it is handed back once more.
    EXPECT_EQ(WorkerShare::claim(WorkerShare::limit()), taken);
    WorkerShare::release(taken);
}

TEST(RoundTrip, SplitIntoFragmentsWithTheirOwnFraming) {
    Bytes data = text_bytes(200000, 5);
    Bytes raw = lh5_encode(data);
    // Cut the data bytes at awkward places; each fragment is framed from its own first byte.
    std::vector<std::size_t> cuts = {1, 4094, 4095, 10000, raw.size()};
    std::vector<Bytes> fragments;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // Each entry is a length counted from the previous cut: the pieces end at 1, 4095, 8190
        // and 18190, and the last entry is clamped to the end of the stream.
        cut = std::min(cut + from, raw.size());
        if (cut > from) fragments.push_back(frame_stream({raw.data() + from, cut - from}));
        from = cut;
    }
    // Four fragments need an encoded stream of more than 8190 bytes; a shorter one would leave
    // some of the cuts untried.
    ASSERT_GE(fragments.size(), 4u);
    PressHarness h;
    Result r = h.decode(fragments, uint32_t(data.size()));
    EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0]);
    EXPECT_TRUE(r.output == data);
}

TEST(RoundTrip, CompressionThroughPress) {
    Bytes data = text_bytes(50000);
    // One engine is set up for both directions, because it first compresses the data and then
    // decodes its own result.
    PressHarness h(100, mode::set_up | mode::decompress | mode::compress);
    MemoryFiles files;
    int in = files.add(data);
    PressCall call;
    call.mode = mode::compress;
    call.input_handle = in;
    call.output_handle = 1;
    call.expanded_size = uint32_t(data.size());
    uint32_t stored = 0;
    call.stored_written = &stored;
    call.io = files.io();
    ASSERT_EQ(h.engine.press(call), 0);
    EXPECT_EQ(stored, files.data[1].size());
    Result r = h.decode(files.data[1], uint32_t(data.size()));
    EXPECT_TRUE(r.output == data);
}

TEST(Engine, WritesBlocksOf8192AndSpins) {
    Bytes data = text_bytes(8193);
    PressHarness h;
    Result r = h.decode(stored_form(data), 8193);
    EXPECT_EQ(h.last_files.write_sizes, (std::vector<std::size_t>{8192, 1}));
    EXPECT_EQ(h.last_files.spins, "-\\");
    h.decode(stored_form(data), 8193);
    EXPECT_EQ(h.last_files.spins, "|/");  // the spinner carries over between files
}

TEST(Engine, EmptyFileWritesNothing) {
    PressHarness h;
    Result r = h.decode(stored_form({}), 0);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_TRUE(h.last_files.write_sizes.empty());
}

TEST(Engine, TrackedAllocationsCarryTheirTags) {
    struct Recording : Allocation {
        std::vector<std::string> tags;
        HeapAllocation heap;
        void* allocate(std::size_t n, const char* tag) override {
            tags.push_back(tag);
            return heap.allocate(n, tag);
        }
        void release(void* b) override { heap.release(b); }
    };
    auto owned = std::make_unique<Recording>();
    // The engine takes ownership of the allocator below, so this borrowed pointer is for reading
    // the tags while the engine lives.
    Recording* rec = owned.get();
    std::ostringstream console;
    Engine engine(std::move(owned), console);
    PressCall call;
    call.mode = mode::set_up | mode::decompress;
    call.bias = 100;
    ASSERT_EQ(engine.press(call), 0);
    EXPECT_EQ(rec->tags,
              (std::vector<std::string>{"press 3", "press 1", "huf 2", "huf 3", "huf 4", "huf 5", "huf 7", "huf 10"}));
    call.mode = mode::release;
    EXPECT_EQ(engine.press(call), 0);
    EXPECT_FALSE(engine.set_up_for_decompression());
}

TEST(Framing, BlockGridAndSizes) {
    EXPECT_EQ(frame_stream(Bytes(4094, 1)).size(), 4096u);
    EXPECT_EQ(frame_stream(Bytes(4095, 1)).size(), 4099u);  // a second block of 1 data byte
    EXPECT_EQ(framed_size(28658), 28672u);
    EXPECT_EQ(data_capacity(28672), 28658u);
    EXPECT_EQ(data_capacity(4099), 4095u);
    // The 2 bytes past the first block are overhead of a second one, so they add no data.
    EXPECT_EQ(data_capacity(4098), 4094u);
}

}  // namespace
}  // namespace kaplore::format::testing
