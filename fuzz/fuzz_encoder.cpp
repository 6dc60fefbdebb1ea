// The encoder against the decoder: whatever an author packs must expand to exactly those
// bytes, at every level. The first byte chooses the level and how many times the rest is
// laid down (each copy slightly changed), so that long matches, matches across chunks and
// the chunk helpers are reached from short inputs.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "format/encoder.hpp"
#include "format/framing.hpp"
#include "format/press.hpp"

namespace {

using namespace kaplore;

// The most bytes packed at each level: about five chunks where packing is quick, fewer where
// the instrumented build takes seconds a chunk on repetitive input, so that the worst input
// stays well inside the target's timeout (scripts/fuzz.sh) and still spans two chunks.
std::size_t most_bytes(int level) {
    constexpr std::size_t by_level[] = {300000, 300000, 200000, 140000, 140000};
    return by_level[level - format::min_level];
}

std::vector<uint8_t> laid_down(const uint8_t* data, std::size_t size, unsigned copies, std::size_t most) {
    std::vector<uint8_t> out;
    for (unsigned c = 0; c < copies && out.size() + size <= most; ++c) {
        out.insert(out.end(), data, data + size);
        if (c > 0 && size > 0) out[out.size() - 1 - (c * 7919) % size] ^= uint8_t(c);
    }
    return out;
}

std::vector<uint8_t> expanded(const std::vector<uint8_t>& stored, std::size_t size) {
    std::ostringstream console;
    format::Engine engine(std::make_unique<format::HeapAllocation>(), console);
    format::PressCall call;
    call.mode = format::mode::set_up | format::mode::decompress;
    call.bias = 100;
    if (engine.press(call) != 0) std::abort();
    std::vector<uint8_t> out;
    std::size_t at = 0;
    bool failed = false;
    call.mode = format::mode::decompress;
    call.input_handle = 1;
    call.output_handle = 2;
    call.compressed_size = uint32_t(stored.size());
    call.expanded_size = uint32_t(size);
    call.error = call.message = [&](const char*) { failed = true; };
    call.io.read = [&](int, void* buffer, std::size_t count) {
        count = std::min(count, stored.size() - at);
        std::copy_n(stored.data() + at, count, static_cast<uint8_t*>(buffer));
        at += count;
        return count;
    };
    call.io.write = [&](int, const void* buffer, std::size_t count) {
        auto* p = static_cast<const uint8_t*>(buffer);
        out.insert(out.end(), p, p + count);
        return count;
    };
    if (engine.press(call) != 0 || failed) {
        std::fprintf(stderr, "fuzz_encoder: the decoder refused the encoder's stream\n");
        std::abort();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    int level = format::min_level + data[0] % (format::max_level - format::min_level + 1);
    unsigned copies = 1 + (data[0] >> 3) * (data[0] >> 3);  // 1 to 962
    std::vector<uint8_t> input = laid_down(data + 1, size - 1, copies, most_bytes(level));
    std::vector<uint8_t> stored = format::frame_stream(format::lh5_encode(input, level));
    if (expanded(stored, input.size()) != input) {
        std::fprintf(stderr, "fuzz_encoder: level %d: what was packed expands to other bytes\n", level);
        std::abort();
    }
    return 0;
}
