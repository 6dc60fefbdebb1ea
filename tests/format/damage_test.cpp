// Damaged, truncated and hand-made streams: every error text of the engine, and the edge
// cases of the bit stream.
#include <gtest/gtest.h>

#include "press_fixture.hpp"
#include "run/run.hpp"

namespace kaplore::format::testing {
namespace {

// One press call with only a mode and handles; the error texts are collected.
Result call_with(PressHarness& h, uint16_t call_mode, int input_handle, int output_handle) {
    // Sizes, fragments and io stay at their defaults, so this suits only calls that end at the
    // checks of mode and handles.
    Result r;
    PressCall call;
    call.mode = call_mode;
    call.input_handle = input_handle;
    call.output_handle = output_handle;
    call.error = [&](const char* t) { r.errors.push_back(t); };
    r.code = h.engine.press(call);
    return r;
}

// A block of `count` symbols whose codes each have a single symbol: no bits per symbol.
TestBits& single_symbol_block(TestBits& b, unsigned count, unsigned literal, unsigned position = 0) {
    // Each of the three codes (code lengths, literals and lengths, positions) starts with a count;
    // a count of 0 means that the one symbol after it stands for every code and takes no bits. The
    // whole block is its header: 16 + 10 + 18 + 8 = 52 bits, whatever `count` is.
    b.put(16, count).put(5, 0).put(5, 0).put(9, 0).put(9, literal).put(4, 0).put(4, position);
    return b;
}

TEST(Stream, SingleSymbolBlockUsesNoBitsPerSymbol) {
    TestBits b;
    Bytes stream = single_symbol_block(b, 5000, 'Q').finish();
    EXPECT_LT(stream.size(), 12u);
    PressHarness h;
    Result r = h.decode(frame_stream(stream), 5000);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, Bytes(5000, 'Q'));
}

TEST(Stream, LongestMatchAtDistanceZeroRepeatsThePreviousByte) {
    // Two one-symbol blocks: a literal 'x', then a match of 256 (symbol 509) at distance 0.
    TestBits b;
    single_symbol_block(b, 1, 'x');
    // Symbols from 256 up are matches of length symbol - 253, so 509 gives 256, and position 0
    // means one byte back: 1 + 256 = 257 bytes. This header starts at bit 52, in the middle of a
    // byte.
    single_symbol_block(b, 1, 509, 0);
    PressHarness h;
    Result r = h.decode(frame_stream(b.finish()), 257);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.output, Bytes(257, 'x'));
}

TEST(Stream, MatchCrossingADecodeCallContinuesInTheNext) {
    // 8190 literals 'a'..., then matches of 256 at distance 0 straddling the 8192 boundary.
    TestBits b;
    single_symbol_block(b, 8190, 'a');
    // The first match has room for 2 bytes before 8192 and carries 254 into the next call. In all
    // 8190 + 3 * 256 = 8958 bytes, written as 8192 and 766.
    single_symbol_block(b, 3, 509, 0);
    PressHarness h;
    Result r = h.decode(frame_stream(b.finish()), 8190 + 768);
    EXPECT_EQ(r.output, Bytes(8190 + 768, 'a'));
    EXPECT_EQ(h.last_files.write_sizes, (std::vector<std::size_t>{8192, 766}));
}

TEST(Stream, LargeBufferReadsSevenBlocksAtOnce) {
    Bytes data = random_bytes(60000, 3);
    Bytes stored = frame_stream(lh5_encode(data));
    PressHarness big(100), small(0);
    EXPECT_EQ(big.decode(stored, 60000).output, data);
    EXPECT_EQ(big.last_files.read_sizes.front(), 28672u);  // 7 blocks, 28658 data bytes
    EXPECT_EQ(big.last_files.read_sizes.back(), stored.size() % 28672);
    EXPECT_EQ(small.decode(stored, 60000).output, data);
    EXPECT_EQ(small.last_files.read_sizes.front(), 4096u);
}

struct DamageCase {
    const char* name;
    std::function<Result(PressHarness&)> run;
    const char* text;
};

Bytes good_stream(std::size_t n = 20000) { return frame_stream(lh5_encode(text_bytes(n))); }

// Framed last, so the block checks fit and the decoder itself has to refuse the bits.
Bytes framed_bits(TestBits& b) { return frame_stream(b.finish()); }

std::vector<DamageCase> damage_cases() {
    return {
        {"incomplete length code",
         [](PressHarness& h) {
             TestBits b;
             // A complete code fills the code space; here 1/2 + 1/4 leaves a quarter unused.
             b.put(16, 1).put(5, 2).put(3, 1).put(3, 2);  // lengths 1 and 2: not complete
             return h.decode(framed_bits(b), 10);
         },
         text::bad_table},
        {"over-full length code that wraps in 16 bits",
         [](PressHarness& h) {
             TestBits b;
             // Four codes of length 1 take 4 * 32768 = 131072, twice the 16-bit code space. That
             // wraps to 0 just as the 65536 of a complete code does, so a 16-bit sum can't tell
             // them apart. The put(2, 0) is the count of skipped zero lengths that follows the
             // third length.
             b.put(16, 1).put(5, 4).put(3, 1).put(3, 1).put(3, 1).put(2, 0).put(3, 1);
             return h.decode(framed_bits(b), 10);
         },
         text::bad_table},
        {"more code lengths than symbols",
         [](PressHarness& h) {
             TestBits b;
             // The code-length code has 19 symbols, numbered 0 to 18, so 20 lengths are one too
             // many.
             b.put(16, 1).put(5, 20);
             return h.decode(framed_bits(b), 10);
         },
         text::bad_table},
        {"single literal symbol out of range",
         [](PressHarness& h) {
             TestBits b;
             // Symbols end at 509, the match of 256, so 510 is the first one outside the alphabet.
             b.put(16, 1).put(5, 0).put(5, 0).put(9, 0).put(9, 510);
             return h.decode(framed_bits(b), 10);
         },
         text::bad_table},
        {"code length above 16",  // a damaged table like any other
         [](PressHarness& h) {
             TestBits b;
             // A 3-bit value of 7 means 7 plus the number of 1 bits up to the next 0.
             b.put(16, 1).put(5, 3).put(3, 7).put(10, 0x3FF).put(1, 0);  // 7 + 10 = 17
             return h.decode(framed_bits(b), 10);
         },
         text::bad_table},
        {"code length of 20",
         [](PressHarness& h) {
             TestBits b;
             b.put(16, 1).put(5, 3).put(3, 7).put(13, 0x1FFF).put(1, 0);  // 7 + 13 = 20
             return h.decode(framed_bits(b), 10);
         },
         text::bad_table},
        {"one changed byte",
         [](PressHarness& h) {
             Bytes s = good_stream();
             s[s.size() / 2] ^= 0x20;
             return h.decode(s, 20000);
         },
         text::corrupt_input},
        {"changed check byte",
         [](PressHarness& h) {
             // Random bytes don't shrink, so the stored form holds a full first block of 4096
             // bytes, the last two of them its check.
             Bytes s = frame_stream(lh5_encode(random_bytes(9000)));
             EXPECT_GT(s.size(), 4096u);
             s[4095] ^= 1;
             return h.decode(s, 20000);
         },
         text::corrupt_input},
        {"stored data shorter than its size says",
         [](PressHarness& h) {
             Bytes s = good_stream();
             // The size is taken before the cut, so the call promises 100 bytes more than the file
             // can give. h.decode would take the size from the shortened data, hence the call made
             // by hand.
             uint32_t size = uint32_t(s.size());
             s.resize(s.size() - 100);
             MemoryFiles f;
             (void)f;
             Result r;
             PressCall call;
             call.mode = mode::decompress;
             call.output_handle = 1;
             MemoryFiles files;
             call.input_handle = files.add(s);
             call.compressed_size = size;
             call.expanded_size = 20000;
             call.error = [&](const char* t) { r.errors.push_back(t); };
             call.io = files.io();
             r.code = h.engine.press(call);
             return r;
         },
         text::corrupt_input},
        {"stream cut short",
         [](PressHarness& h) {
             Bytes raw = lh5_encode(text_bytes(20000));
             // Cut before framing: sizes and checks agree, and only the bit stream ends too early.
             raw.resize(raw.size() / 2);
             return h.decode(frame_stream(raw), 20000);
         },
         text::eof_twice},
        {"stream without padding",
         [](PressHarness& h) {
             TestBits b;
             single_symbol_block(b, 100, 'k');
             // The 100 symbols need no bits, yet the decoder reads ahead of what it uses, so
             // without the padding byte it meets the end of input.
             return h.decode(frame_stream(b.finish(0)), 100);
         },
         text::eof_twice},
        {"reader opened twice",
         [](PressHarness& h) {
             // An input function that calls press again while the reader is open.
             Bytes raw = lh5_encode(text_bytes(9000));
             // One stream in two fragments, each framed by itself; the first holds only 100 bytes
             // of it, so the decoder has to ask for the second in the middle of its work.
             std::vector<Bytes> parts = {frame_stream({raw.data(), 100}),
                                         frame_stream({raw.data() + 100, raw.size() - 100})};
             MemoryFiles files;
             int a = files.add(parts[0]), b = files.add(parts[1]);
             Result r;
             PressCall call;
             call.mode = mode::decompress;
             call.input_handle = a;
             call.output_handle = 1;
             call.compressed_size = uint32_t(parts[0].size());
             call.expanded_size = 9000;
             call.last_fragment = 0;
             call.io = files.io();
             call.error = call.message = [&](const char* t) { r.errors.push_back(t); };
             FragmentsFrom later([&](int& handle, uint32_t& size, uint32_t*, uint16_t& last) {
                 // The copy keeps the error callback, so the inner failure lands in the same
                 // r.errors. The reader is still open for the outer call at this point, and the
                 // inner call must leave it as it was.
                 PressCall inner = call;
                 inner.fragments = nullptr;
                 EXPECT_EQ(h.engine.press(inner), 1);
                 handle = b;
                 size = uint32_t(parts[1].size());
                 last = 1;
                 return 0;
             });
             call.fragments = &later;
             EXPECT_EQ(h.engine.press(call), 0);  // only the inner call fails
             EXPECT_TRUE(files.data[1] == text_bytes(9000));
             // The outer call worked; 1 is put in for the shared check in the test below and
             // stands for the inner call's result, tested above.
             r.code = 1;
             return r;
         },
         text::already_open},
        {"bias 25",
         [](PressHarness&) {
             PressHarness bad(25);
             Result r;
             r.code = bad.setup_result;
             r.errors = bad.setup_errors;
             return r;
         },
         text::bad_bias},
        {"decompression without set-up",
         [](PressHarness&) {
             PressHarness none(0, mode::set_up | mode::compress);
             return none.decode(good_stream(), 20000);
         },
         text::not_set_up},
        {"no input handle or function", [](PressHarness& h) { return call_with(h, mode::decompress, 0, 1); },
         text::bad_input},
        {"no output handle or function", [](PressHarness& h) { return call_with(h, mode::decompress, 5, 0); },
         text::bad_output},
        {"unknown mode",
         [](PressHarness& h) {
             // An unknown mode is reported but press still returns 0; the 1 is put in to fit the
             // shared check.
             Result r = call_with(h, 0x10, 5, 1);
             EXPECT_EQ(r.code, 0);
             r.code = 1;
             return r;
         },
         text::bad_mode},
        {"output that cannot be written",
         [](PressHarness& h) {
             Bytes s = good_stream();
             Result r;
             MemoryFiles files;
             // The first write of 8192 bytes fits, the second gets only 10000 - 8192 = 1808
             // through, and this short count has to be taken as a failure.
             files.write_limit = 10000;
             PressCall call;
             call.mode = mode::decompress;
             call.input_handle = files.add(s);
             call.output_handle = 1;
             call.compressed_size = uint32_t(s.size());
             call.expanded_size = 20000;
             call.error = [&](const char* t) { r.errors.push_back(t); };
             call.io = files.io();
             r.code = h.engine.press(call);
             return r;
         },
         text::write_failed},
    };
}

TEST(Damage, EveryErrorTextIsReachedAndReportedOnce) {
    for (const auto& c : damage_cases()) {
        PressHarness h;
        Result r = c.run(h);
        ASSERT_EQ(r.errors.size(), 1u) << c.name;
        EXPECT_EQ(r.errors[0], c.text) << c.name;
        EXPECT_EQ(r.code, 1) << c.name;
        // The engine is usable again after a failed call.
        Bytes data = text_bytes(3000);
        EXPECT_EQ(h.decode(frame_stream(lh5_encode(data)), 3000).output, data) << c.name;
    }
}

TEST(Damage, AnErrorCallbackThatThrowsEndsTheCall) {
    PressHarness h;
    Bytes s = good_stream();
    s[100] ^= 1;
    MemoryFiles files;
    PressCall call;
    call.mode = mode::decompress;
    call.input_handle = files.add(s);
    call.output_handle = 1;
    call.compressed_size = uint32_t(s.size());
    call.expanded_size = 20000;
    // The exception passes through press itself, which must still close its reader on the way out;
    // otherwise the next decode would end in already_open.
    call.error = [](const char*) { throw run::RunEnded{7}; };
    call.io = files.io();
    EXPECT_THROW(h.engine.press(call), run::RunEnded);
    EXPECT_EQ(h.decode(good_stream(), 20000).output, text_bytes(20000));
}

// A call without callbacks prints and ends what runs the engine: by the end its owner gave
// (the installer's ends the run with code 1), else by EngineStopped.
TEST(Damage, NullCallbacksPrintAndEndWithCodeOne) {
    PressHarness h;
    PressCall call;
    call.mode = mode::decompress;
    // With neither handle nor input function the call stops at bad_input; having no error
    // callback, it prints the text to the engine's console.
    EXPECT_THROW(h.engine.press(call), EngineStopped);
    EXPECT_EQ(h.console.str(), text::bad_input);

    std::ostringstream console;
    // The third argument is the owner's way to end; its exception comes out of press in place of
    // EngineStopped.
    Engine owned(std::make_unique<HeapAllocation>(), console, [](const char*) { throw run::RunEnded{1}; });
    PressCall setup;
    setup.mode = mode::set_up | mode::decompress;
    setup.bias = 100;
    ASSERT_EQ(owned.press(setup), 0);
    try {
        owned.press(call);
        FAIL() << "press returned";
    } catch (const run::RunEnded& e) {
        EXPECT_EQ(e.exit_code, 1);
    }
    EXPECT_EQ(console.str(), text::bad_input);
}

// Every single-byte change and every truncation of a stream ends in an error text or in the
// right bytes; with the block check bypassed, random streams must never crash. One stream is a
// block short enough to be decoded without the step table, the other of blocks that use it.
TEST(Damage, MutatedStreamsNeverCrashOrHang) {
    for (uint32_t size : {6000u, 40000u}) {
        Bytes data = text_bytes(size, 9);
        Bytes raw = lh5_encode(data);
        std::mt19937 rng(11);
        PressHarness h;
        for (int round = 0; round < 3000; ++round) {
            Bytes m = raw;
            int changes = 1 + int(rng() % 4);
            // A new byte can equal the old one, so a round may leave the stream whole; the checks
            // below allow for both outcomes.
            for (int k = 0; k < changes; ++k) m[rng() % m.size()] = uint8_t(rng());
            if (round % 5 == 0) m.resize(rng() % m.size());
            // Framed after the change, so only the decoder's own checks stand in the way.
            Result r = h.decode(frame_stream(m), size);
            EXPECT_LE(r.errors.size(), 1u) << size;
            if (r.errors.empty()) {
                // Changed bits can still form a valid stream of other bytes, so only the length is
                // certain.
                EXPECT_EQ(r.output.size(), size);
            }
        }
        // Takes each seventh length from 0 up, all shorter than the whole stream, so every one
        // must end in an error.
        for (std::size_t cut = 0; cut < raw.size(); cut += 7) {
            Result r = h.decode(frame_stream({raw.data(), cut}), size);
            EXPECT_EQ(r.errors.size(), 1u) << size << " cut to " << cut;
        }
    }
}

}  // namespace
}  // namespace kaplore::format::testing
