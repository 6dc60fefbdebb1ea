// Encoder and decoder throughput on text-like and program-like data.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <sstream>

#include "format/crc.hpp"
#include "format/encoder.hpp"
#include "format/framing.hpp"
#include "format/press.hpp"

namespace {

using namespace kaplore::format;
using Bytes = std::vector<uint8_t>;

// Builds the data by appending until n bytes are reached. The seed is fixed, so every run and
// every benchmark here measures the same bytes for the same arguments.
Bytes sample(std::size_t n, bool program) {
    std::mt19937 rng(7);
    const char* words[] = {"static ", "int ", "return ", "(void)", "{\n", "}\n", "if ", "for ", "x", "y", "= ", "0; "};
    Bytes b;
    while (b.size() < n) {
        if (program) {
            // On average one byte in sixteen may take any value and the rest lie in 0 to 7, which
            // leaves plenty of repetition to find.
            b.push_back(uint8_t(rng() % 16 == 0 ? rng() : rng() % 8));
        } else {
            const char* w = words[rng() % 12];
            while (*w) b.push_back(uint8_t(*w++));
        }
    }
    // Words go in whole, so the text branch can overshoot: the longest have 7 characters, which
    // leaves up to 6 bytes to cut.
    b.resize(n);
    return b;
}

// Arguments: 0 text-like, 1 program-like data; the level.
void encode(benchmark::State& state) {
    // The 4 MiB are made before the timed loop, so only the encoding counts.
    Bytes data = sample(4 << 20, state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(lh5_encode(data, int(state.range(1))));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void decode(benchmark::State& state) {
    Bytes data = sample(4 << 20, state.range(0) != 0);
    // The encoder's output is framed before the engine reads it; the encode benchmark times the
    // encoding without this step.
    Bytes stored = frame_stream(lh5_encode(data));
    std::ostringstream console;
    Engine engine(std::make_unique<HeapAllocation>(), console);
    PressCall setup;
    // One set-up call outside the loop serves all iterations, so its cost stays out of the timing.
    setup.mode = mode::set_up | mode::decompress;
    setup.bias = 100;
    engine.press(setup);
    for (auto _ : state) {
        // Starts at 0 in each iteration, so every press reads the whole stream again through the
        // read callback.
        std::size_t at = 0;
        PressCall call;
        call.mode = mode::decompress;
        call.input_handle = 5;
        call.output_handle = 6;
        call.compressed_size = uint32_t(stored.size());
        call.expanded_size = uint32_t(data.size());
        call.error = [](const char*) {};
        call.io.read = [&](int, void* buffer, std::size_t count) {
            // Once the stream is used up the minimum is 0, and the callback reports no bytes.
            std::size_t got = std::min(count, stored.size() - at);
            std::copy_n(stored.begin() + long(at), got, static_cast<uint8_t*>(buffer));
            at += got;
            return got;
        };
        // Claims the full count and drops the data, so no output cost is measured.
        call.io.write = [](int, const void*, std::size_t count) { return count; };
        benchmark::DoNotOptimize(engine.press(call));
    }
    // Counts expanded bytes, not stored ones, so the rate compares directly with that of encode.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// The CRC over 1 MB: 0 the tables, 1 carry-less multiplication (where the CPU has it), 2 updcrc.
void crc(benchmark::State& state) {
    Bytes data = sample(1 << 20, true);
    auto way = state.range(0) == 0   ? kaplore::format::updcrc_table
               : state.range(0) == 1 ? kaplore::format::updcrc_clmul
                                     : kaplore::format::updcrc;
    // After SkipWithError the loop below runs no iteration, so the carry-less version is never
    // called on a CPU without it.
    if (state.range(0) == 1 && !kaplore::format::clmul_supported()) state.SkipWithError("no carry-less multiply");
    for (auto _ : state) benchmark::DoNotOptimize(way(kaplore::format::crc_start, data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

}  // namespace

BENCHMARK(crc)->Arg(0)->Arg(1)->Arg(2);
// Six runs: two kinds of data at three levels. Process CPU time also includes work done on threads
// other than the one running the loop.
BENCHMARK(encode)
    ->ArgsProduct({{0, 1}, {min_level, default_level, max_level}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
