// In-memory files and a press engine on the plain heap, for the engine's tests.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "format/encoder.hpp"
#include "format/framing.hpp"
#include "format/press.hpp"

namespace kaplore::format::testing {

using Bytes = std::vector<uint8_t>;

// A fragment source that a test writes as a lambda over its table of fragments.
template <class Next>
class FragmentsFrom final : public FragmentSource {
public:
    // Next is deduced from the lambda, which is kept here; what it captures by reference must
    // outlive the press call.
    explicit FragmentsFrom(Next next) : next_(std::move(next)) {}
    int next_fragment(int& handle, uint32_t& size, uint32_t* expanded, uint16_t& last) override {
        return next_(handle, size, expanded, last);
    }

private:
    Next next_;
};

struct MemoryFiles {
    std::map<int, Bytes> data;
    std::map<int, std::size_t> pos;
    std::size_t write_limit = SIZE_MAX;  // writes fail beyond this many bytes in all
    std::size_t written = 0;
    std::vector<std::size_t> write_sizes;
    std::vector<std::size_t> read_sizes;
    std::string spins;

    int add(Bytes bytes) {
        // Input handles start at 5, clear of 0, which means no handle, and of 1, which the tests
        // use for output.
        int h = int(data.size()) + 5;
        data[h] = std::move(bytes);
        pos[h] = 0;
        return h;
    }
    // The callbacks hold `this`, so the object must stay alive and in place while the Io is in
    // use.
    Io io() {
        Io io;
        io.read = [this](int h, void* buf, std::size_t n) {
            Bytes& d = data.at(h);
            read_sizes.push_back(n);
            // Gives a short count near the end of the data and 0 once at the end.
            std::size_t got = std::min(n, d.size() - pos[h]);
            std::copy_n(d.begin() + long(pos[h]), got, static_cast<uint8_t*>(buf));
            pos[h] += got;
            return got;
        };
        io.write = [this](int h, const void* buf, std::size_t n) {
            // The inner min keeps the subtraction from wrapping below 0. With a limit of 10000 and
            // 8192 written, a write of 8192 takes 1808 and reports that.
            std::size_t ok = std::min(n, write_limit - std::min(write_limit, written));
            auto* p = static_cast<const uint8_t*>(buf);
            data[h].insert(data[h].end(), p, p + ok);
            written += ok;
            // The size asked for, not the part that was accepted.
            write_sizes.push_back(n);
            return ok;
        };
        io.spin = [this](char c) { spins += c; };
        return io;
    }
};

struct Result {
    uint16_t code = 0;
    Bytes output;
    std::vector<std::string> errors;
};

inline Bytes random_bytes(std::size_t n, unsigned seed = 1) {
    // The generator's output is fixed by the C++ standard, so one seed gives the same data
    // everywhere.
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// Text-like data with repeats at every distance the dictionary allows.
inline Bytes text_bytes(std::size_t n, unsigned seed = 2) {
    static const char* words[] = {"the ",        "installer ", "reads ",  "a ",       "library ",
                                  "file ",       "and ",       "writes ", "DISK.ID ", "\r\n",
                                  "compressed ", "block ",     "CRC ",    "of ",      "fragments "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 15];
        b.insert(b.end(), w, w + std::char_traits<char>::length(w));
        if (rng() % 50 == 0) b.push_back(uint8_t(rng()));
    }
    // The last word can run past n and is cut off here.
    b.resize(n);
    return b;
}

class PressHarness {
public:
    explicit PressHarness(uint16_t bias = 100, uint16_t setup_mode = mode::set_up | mode::decompress)
        : engine(std::make_unique<HeapAllocation>(), console) {
        PressCall call;
        call.mode = setup_mode;
        call.bias = bias;
        call.error = [this](const char* t) { setup_errors.push_back(t); };
        // Kept and not asserted, so that a test can look at a set-up that fails.
        setup_result = engine.press(call);
    }

    // Decodes a stored stream (one fragment, or several through the input function).
    Result decode(const std::vector<Bytes>& fragments, uint32_t expanded) {
        MemoryFiles files;
        std::vector<int> handles;
        for (const auto& f : fragments) handles.push_back(files.add(f));
        // Fragment 0 goes in with the call itself; the source starts at 1.
        std::size_t next = 1;
        Result result;
        PressCall call;
        call.mode = mode::decompress;
        call.input_handle = handles[0];
        call.output_handle = 1;
        call.compressed_size = uint32_t(fragments[0].size());
        call.expanded_size = expanded;
        call.last_fragment = fragments.size() == 1 ? 1 : 0;
        call.error = [&](const char* t) { result.errors.push_back(t); };
        // Both callbacks fill one list, so an empty list means no messages either.
        call.message = call.error;
        FragmentsFrom later([&](int& h, uint32_t& size, uint32_t* exp, uint16_t& last) {
            // Nonzero tells the engine that no fragment is left.
            if (next >= handles.size()) return 1;
            h = handles[next];
            size = uint32_t(fragments[next].size());
            if (exp) *exp = expanded;
            last = next + 1 == handles.size();
            if (last) engine.raw_in_set_limit(size);
            ++next;
            return 0;
        });
        call.fragments = &later;
        call.io = files.io();
        result.code = engine.press(call);
        // data[1] makes an empty entry if nothing was written, so a call that fails early gives
        // empty output.
        result.output = files.data[1];
        last_files = files;
        return result;
    }

    Result decode(const Bytes& stored, uint32_t expanded) { return decode(std::vector<Bytes>{stored}, expanded); }

    // Must stay declared before engine, which is given a reference to it on construction.
    std::ostringstream console;
    Engine engine;
    uint16_t setup_result = 0;
    std::vector<std::string> setup_errors;
    MemoryFiles last_files;
};

// Writes bits most significant first, for hand-made streams.
class TestBits {
public:
    TestBits& put(unsigned n, unsigned v) {
        for (unsigned i = n; i-- > 0;) {
            // Only the low n bits of v count, highest first: put(5, 2) adds 00010. Bits short of a
            // byte wait in acc_ for the next put.
            acc_ = uint8_t(acc_ << 1 | ((v >> i) & 1));
            if (++count_ == 8) {
                bytes_.push_back(acc_);
                acc_ = 0;
                count_ = 0;
            }
        }
        return *this;
    }
    Bytes finish(unsigned padding = 1) {
        // Fills the last byte with zero bits, then adds whole zero bytes. Called a second time it
        // would add the padding again.
        if (count_) put(8 - count_, 0);
        bytes_.insert(bytes_.end(), padding, 0);
        return bytes_;
    }

private:
    Bytes bytes_;
    uint8_t acc_ = 0;
    unsigned count_ = 0;
};

}  // namespace kaplore::format::testing
