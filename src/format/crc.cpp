#include "format/crc.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KAPLORE_CRC_CLMUL 1
#endif

namespace kaplore::format {

namespace {

constexpr unsigned polynomial = 0x1021;

// Entry i is i << 8 shifted left eight times, XORed with the polynomial whenever the bit
// shifted out was 1. Built at compile time: nothing to allocate, nothing to fail.
constexpr std::array<uint16_t, 256> make_table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i << 8;
        for (int bit = 0; bit < 8; ++bit) value = (value & 0x8000) ? (value << 1) ^ polynomial : value << 1;
        table[i] = uint16_t(value);
    }
    return table;
}

// Table k gives the effect of a byte followed by k zero bytes, so sixteen bytes take one step.
constexpr unsigned slice_count = 16;
constexpr std::array<std::array<uint16_t, 256>, slice_count> make_slices() {
    std::array<std::array<uint16_t, 256>, slice_count> t{};
    t[0] = make_table();
    for (unsigned k = 1; k < slice_count; ++k)
        for (unsigned i = 0; i < 256; ++i) t[k][i] = uint16_t((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
    return t;
}

constexpr auto slices = make_slices();
constexpr const std::array<uint16_t, 256>& crc_table = slices[0];

}  // namespace

uint16_t updcrc_table(uint16_t crc, const void* data, std::size_t count) {
    auto* p = static_cast<const uint8_t*>(data);
    for (; count >= slice_count; count -= slice_count, p += slice_count) {
        unsigned sum = slices[15][p[0] ^ (crc >> 8)] ^ slices[14][p[1] ^ (crc & 0xFF)];
        for (unsigned k = 2; k < slice_count; ++k) sum ^= slices[15 - k][p[k]];
        crc = uint16_t(sum);
    }
    for (; count > 0; --count, ++p) crc = uint16_t((crc << 8) ^ crc_table[(crc >> 8) ^ *p]);
    return crc;
}

#ifdef KAPLORE_CRC_CLMUL

namespace {

// x^n modulo the CRC's polynomial x^16 + 0x1021.
constexpr uint64_t x_power(unsigned n) {
    uint32_t v = 1;
    for (unsigned i = 0; i < n; ++i) {
        v <<= 1;
        if (v & 0x10000) v ^= 0x10000 | polynomial;
    }
    return v;
}

// The data is read in 16-byte blocks as 128-bit polynomials, first byte highest. A block B
// followed by D bits of data counts as B * x^D; split into halves H * x^64 + L, that is
// congruent to H * (x^(64+D) mod P) + L * (x^D mod P), two carry-less products of under
// 80 bits, so the running value folds into the next block without ever growing.
template <unsigned bits>
struct FoldBy {
    static constexpr uint64_t high = x_power(64 + bits), low = x_power(bits);  // computed at compile time
    static __m128i k() { return _mm_set_epi64x(int64_t(high), int64_t(low)); }
};

[[gnu::target("pclmul,ssse3")]] inline __m128i fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00));
}

[[gnu::target("pclmul,ssse3")]] inline __m128i load_block(const uint8_t* p) {
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

constexpr std::size_t clmul_threshold = 64;  // shorter data is quicker by the tables

}  // namespace

bool clmul_supported() {
    __builtin_cpu_init();  // the first CRC may come from a static initialiser, before the runtime's own call
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}

[[gnu::target("pclmul,ssse3")]] uint16_t updcrc_clmul(uint16_t crc, const void* data, std::size_t count) {
    if (count < clmul_threshold) return updcrc_table(crc, data, count);
    auto* p = static_cast<const uint8_t*>(data);
    // The starting value enters as the XOR of the first two bytes.
    const __m128i start = _mm_set_epi64x(int64_t(uint64_t(crc) << 48), 0);
    const __m128i by128 = FoldBy<128>::k();
    __m128i x;
    if (count >= 128) {
        // Four blocks in flight, so the multiplier's latency is hidden.
        const __m128i by512 = FoldBy<512>::k();
        __m128i a = _mm_xor_si128(load_block(p), start), b = load_block(p + 16), c = load_block(p + 32),
                d = load_block(p + 48);
        for (p += 64, count -= 64; count >= 64; p += 64, count -= 64) {
            a = _mm_xor_si128(fold(a, by512), load_block(p));
            b = _mm_xor_si128(fold(b, by512), load_block(p + 16));
            c = _mm_xor_si128(fold(c, by512), load_block(p + 32));
            d = _mm_xor_si128(fold(d, by512), load_block(p + 48));
        }
        x = _mm_xor_si128(_mm_xor_si128(fold(a, FoldBy<384>::k()), fold(b, FoldBy<256>::k())),
                          _mm_xor_si128(fold(c, by128), d));
    } else {
        x = _mm_xor_si128(load_block(p), start);
        p += 16;
        count -= 16;
    }
    for (; count >= 16; p += 16, count -= 16) x = _mm_xor_si128(fold(x, by128), load_block(p));
    // What is left is a 16-byte polynomial: its CRC from 0 is the remainder the tables give.
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    uint8_t last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), _mm_shuffle_epi8(x, reverse));
    return updcrc_table(updcrc_table(0, last, 16), p, count);
}

namespace {

constexpr std::size_t wide_threshold = 512;  // shorter data is quicker in 128-bit lanes

// The same folds four lanes at a time in 512-bit registers, four registers in flight.
[[gnu::target("avx512f,avx512bw,vpclmulqdq")]] inline __m512i fold_wide(__m512i x, __m512i k) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x11), _mm512_clmulepi64_epi128(x, k, 0x00));
}

// Each 128-bit lane byte-reversed, as load_block does (set from 64-bit halves: the broadcast
// intrinsic trips GCC's uninitialised-value warning in its own header).
[[gnu::target("avx512f,avx512bw,vpclmulqdq")]] inline __m512i load_wide(const uint8_t* p) {
    constexpr int64_t high = 0x0001020304050607, low = 0x08090A0B0C0D0E0F;
    const __m512i reverse = _mm512_set_epi64(high, low, high, low, high, low, high, low);
    return _mm512_shuffle_epi8(_mm512_loadu_si512(p), reverse);
}

template <unsigned bits>
[[gnu::target("avx512f,avx512bw,vpclmulqdq")]] inline __m512i wide_k() {
    constexpr auto high = int64_t(FoldBy<bits>::high), low = int64_t(FoldBy<bits>::low);
    return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

}  // namespace

bool wide_supported() {
    __builtin_cpu_init();
    return clmul_supported() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("vpclmulqdq");
}

[[gnu::target("avx512f,avx512bw,vpclmulqdq,pclmul,ssse3")]] uint16_t updcrc_wide(uint16_t crc, const void* data,
                                                                              std::size_t count) {
    if (count < wide_threshold) return updcrc_clmul(crc, data, count);
    auto* p = static_cast<const uint8_t*>(data);
    // Register i holds blocks 4i to 4i+3 of each 256 bytes; the start enters the first block.
    const __m512i start = _mm512_zextsi128_si512(_mm_set_epi64x(int64_t(uint64_t(crc) << 48), 0));
    const __m512i by2048 = wide_k<2048>();
    __m512i a = _mm512_xor_si512(load_wide(p), start), b = load_wide(p + 64), c = load_wide(p + 128),
            d = load_wide(p + 192);
    for (p += 256, count -= 256; count >= 256; p += 256, count -= 256) {
        a = _mm512_xor_si512(fold_wide(a, by2048), load_wide(p));
        b = _mm512_xor_si512(fold_wide(b, by2048), load_wide(p + 64));
        c = _mm512_xor_si512(fold_wide(c, by2048), load_wide(p + 128));
        d = _mm512_xor_si512(fold_wide(d, by2048), load_wide(p + 192));
    }
    // Into the last register's place, then its four blocks into the last block's.
    __m512i x = _mm512_xor_si512(_mm512_xor_si512(fold_wide(a, wide_k<1536>()), fold_wide(b, wide_k<1024>())),
                                 _mm512_xor_si512(fold_wide(c, wide_k<512>()), d));
    // (Zero-masked extracts: the plain ones trip the same warning.)
    const __m128i x0 = _mm512_maskz_extracti32x4_epi32(0xF, x, 0), x1 = _mm512_maskz_extracti32x4_epi32(0xF, x, 1),
                  x2 = _mm512_maskz_extracti32x4_epi32(0xF, x, 2), x3 = _mm512_maskz_extracti32x4_epi32(0xF, x, 3);
    __m128i y = _mm_xor_si128(_mm_xor_si128(fold(x0, FoldBy<384>::k()), fold(x1, FoldBy<256>::k())),
                              _mm_xor_si128(fold(x2, FoldBy<128>::k()), x3));
    for (; count >= 16; p += 16, count -= 16) y = _mm_xor_si128(fold(y, FoldBy<128>::k()), load_block(p));
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    uint8_t last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), _mm_shuffle_epi8(y, reverse));
    return updcrc_table(updcrc_table(0, last, 16), p, count);
}

#else

bool clmul_supported() { return false; }
bool wide_supported() { return false; }
uint16_t updcrc_clmul(uint16_t crc, const void* data, std::size_t count) { return updcrc_table(crc, data, count); }
uint16_t updcrc_wide(uint16_t crc, const void* data, std::size_t count) { return updcrc_table(crc, data, count); }

#endif

uint16_t updcrc(uint16_t crc, const void* data, std::size_t count) {
    static const auto pick = wide_supported() ? updcrc_wide : clmul_supported() ? updcrc_clmul : updcrc_table;
    return pick(crc, data, count);
}

uint16_t crc_file_range(int handle, uint32_t length, const ChunkReader& read, std::span<uint8_t> buffer) {
    uint16_t crc = crc_start;
    while (length > 0 && !buffer.empty()) {
        std::size_t want = std::min<std::size_t>(length, buffer.size());
        std::size_t got = read(handle, buffer.data(), want);
        crc = updcrc(crc, buffer.data(), std::min(got, want));
        if (got < want) break;
        length -= uint32_t(want);
    }
    return crc;
}

}  // namespace kaplore::format
