/*
 * Checks the CRC-16 routines, the sub-file header of a library and the rules for 8.3 names. The
 * table, carry-less and wide CRC variants are held against a plain bit-by-bit loop, and the
 * file-range CRC is fed by a callback that plays the file. The header tests start from one sample
 * header, encode it, and then either decode it again or spoil a byte and compare the printed
 * error. The name tests are tables of patterns and names with the expected verdict.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "format/library.hpp"
#include "format/crc.hpp"

namespace kaplore::install {

using format::clmul_supported;
using format::crc_file_range;
using format::crc_start;
using format::updcrc;
using format::updcrc_clmul;
using format::updcrc_table;
using format::updcrc_wide;
using format::wide_supported;
namespace {

TEST(Crc, IsCcittFalse) {
    EXPECT_EQ(updcrc(crc_start, "123456789", 9), 0x29B1);
    // With no data the start value comes back unchanged.
    EXPECT_EQ(updcrc(crc_start, "", 0), 0xFFFF);
    // Stored high byte first after its data, the CRC over both is 0.
    uint8_t block[11] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x29, 0xB1};
    EXPECT_EQ(updcrc(crc_start, block, sizeof block), 0);
}

// The loop shifts each byte in from the top and applies the polynomial 0x1021 whenever a set bit
// falls out. Length 0 is included, where no step runs.
TEST(Crc, AgreesWithTheBitwiseDefinitionAtEveryLength) {
    std::string data(300, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 37 + 11);
    for (std::size_t n = 0; n <= data.size(); ++n) {
        uint16_t bitwise = 0xFFFF;
        for (std::size_t i = 0; i < n; ++i) {
            bitwise ^= uint16_t(uint8_t(data[i]) << 8);
            for (int b = 0; b < 8; ++b) bitwise = uint16_t((bitwise & 0x8000) ? (bitwise << 1) ^ 0x1021 : bitwise << 1);
        }
        ASSERT_EQ(updcrc(crc_start, data.data(), n), bitwise) << n;
    }
}

// The reference for the faster variants, taking any start value. From start 0 the single byte 1
// gives 0x0100, seven shifts make it 0x8000, and the eighth drops the top bit and leaves 0x1021.
uint16_t bitwise_crc(uint16_t crc, const uint8_t* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(data[i] << 8);
        for (int b = 0; b < 8; ++b) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Every way (tables, carry-less multiplication in 128 and 512 bits) against the definition, from any start,
// at random lengths and alignments, across every fold width and the tails after them.
TEST(Crc, BothWaysAgreeWithTheBitwiseDefinition) {
    // The fixed seed makes the same lengths, offsets and start values come up on every run, so a
    // failure can be repeated.
    std::mt19937 rng(16);
    std::vector<uint8_t> data(70000);
    for (auto& byte : data) byte = uint8_t(rng());
    // The fixed lengths sit on and beside block sizes such as 16, 64, 128, 256 and 512. The
    // longest, 69000, plus the largest offset of 15 still stays inside the 70000 bytes.
    std::vector<std::size_t> lengths = {0,   1,   15,  16,  17,  63,   64,   65,   127,  128,  129, 191,
                                        192, 255, 256, 511, 512, 513,  767,  768,  1023, 1024, 1040, 4094,
                                        8192, 69000};
    for (int i = 0; i < 300; ++i) lengths.push_back(rng() % 3000);
    for (std::size_t n : lengths) {
        std::size_t at = rng() % 16;
        auto start = uint16_t(rng());
        uint16_t expected = bitwise_crc(start, &data[at], n);
        ASSERT_EQ(updcrc_table(start, &data[at], n), expected) << n << " at " << at;
        // Variants that need special processor instructions run only where the support check
        // allows; elsewhere they are passed over and the table variant is still tested.
        if (clmul_supported()) {
            ASSERT_EQ(updcrc_clmul(start, &data[at], n), expected) << n << " at " << at;
        }
        if (wide_supported()) {
            ASSERT_EQ(updcrc_wide(start, &data[at], n), expected) << n << " at " << at;
        }
        ASSERT_EQ(updcrc(start, &data[at], n), expected) << n << " at " << at;
    }
}

TEST(Crc, FileRangeReadsInChunksAndStopsAtTheEnd) {
    std::string file(10000, 'x');
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = char(i * 7);
    std::size_t pos = 0;
    std::vector<std::size_t> asked;
    // The callback returns fewer bytes than asked near the end and 0 once the file is used up, as
    // a real read would.
    format::ChunkReader read = [&](int, void* buf, std::size_t n) {
        asked.push_back(n);
        std::size_t got = std::min(n, file.size() - pos);
        std::memcpy(buf, file.data() + pos, got);
        pos += got;
        return got;
    };
    std::vector<uint8_t> buffer(4096);
    EXPECT_EQ(crc_file_range(3, 9000, read, buffer), updcrc(crc_start, file.data(), 9000));
    // Each request is limited by the 4096-byte buffer and by what is left of the range: 4096 +
    // 4096 + 808 = 9000.
    EXPECT_EQ(asked, (std::vector<std::size_t>{4096, 4096, 808}));
    EXPECT_EQ(crc_file_range(3, 0, read, buffer), 0xFFFF);
    // The calls before left the position at 9000, so it is rewound. Asking for 20000 of 10000
    // bytes then yields the CRC of what exists.
    pos = 0;
    EXPECT_EQ(crc_file_range(3, 20000, read, buffer), updcrc(crc_start, file.data(), file.size()));
}

format::SubfileHeader sample() {
    format::SubfileHeader h;
    h.time = 0x6000;
    h.date = 0x2B21;
    h.stored_size = 1234;
    h.expanded_size = 5678;
    h.crc_stored = 0xBEEF;
    h.crc_expanded = 0x1234;
    h.fragment = 2;
    h.fragment_flags = 0;
    h.technique = format::technique_lh5;
    h.name = "README.TXT";
    return h;
}

TEST(LibraryHeader, RoundTripsAndChecksItself) {
    auto bytes = format::encode_subfile_header(sample());
    EXPECT_EQ(bytes[0], 0x52);
    EXPECT_EQ(bytes[3], 41);
    // The check covers 39 bytes from offset 2 up to the end at 41, its own two bytes included,
    // which is why the result is 0. The first two bytes lie outside it.
    EXPECT_EQ(updcrc(crc_start, &bytes[2], 39), 0);
    format::SubfileHeader h;
    ASSERT_EQ(format::decode_subfile_header(bytes, h), format::HeaderProblem::none);
    EXPECT_EQ(h.stored_size, 1234u);
    EXPECT_EQ(h.expanded_size, 5678u);
    EXPECT_EQ(h.crc_stored, 0xBEEF);
    EXPECT_EQ(h.fragment, 2);
    EXPECT_FALSE(h.last_fragment());
    EXPECT_TRUE(h.compressed());
    EXPECT_EQ(h.name, "README.TXT");
    // The date fills the high half and the time the low half: 0x2B21 and 0x6000 give 0x2B216000.
    EXPECT_EQ(h.date_time(), 0x2B216000u);
}

// Each case overwrites one byte of a good header, or also lets the file end early. The record type
// is judged before the check value: changing byte 2 spoils both, yet the type is what gets
// reported. The cases need the new byte to differ from the one the sample encodes to.
TEST(LibraryHeader, EveryProblemHasItsMessage) {
    struct Case {
        std::size_t offset;
        uint8_t value;
        std::size_t length;
        format::HeaderProblem problem;
        const char* text;
    } cases[] = {
        {0, 0x53, 41, format::HeaderProblem::not_a_header, "Corrupted library file - Could not find sub-file header"},
        {3, 40, 41, format::HeaderProblem::not_a_header, "Corrupted library file - Could not find sub-file header"},
        {5, 0, 30, format::HeaderProblem::truncated, "Corrupted library file - EOF while reading sub-file header"},
        {2, 2, 41, format::HeaderProblem::unknown_record, "Unknown record type 2\n"},
        {30, 'X', 41, format::HeaderProblem::bad_check, "Corrupted library file header"},
        {40, 0, 41, format::HeaderProblem::bad_check, "Corrupted library file header"},
    };
    for (const auto& c : cases) {
        auto bytes = format::encode_subfile_header(sample());
        bytes[c.offset] = c.value;
        std::size_t pos = 0;
        format::ChunkReader read = [&](int, void* buf, std::size_t n) {
            // The case's length acts as the file size, so 30 makes the header break off before its
            // 41 bytes.
            std::size_t got = std::min(n, c.length - pos);
            std::memcpy(buf, bytes.data() + pos, got);
            pos += got;
            return got;
        };
        std::string printed;
        format::SubfileHeader h;
        // The pieces printed are joined, so only the whole text matters, not how it is split into
        // calls. It ends with the caller's name that was passed in.
        EXPECT_EQ(format::read_subfile_header(1, h, "s_openin", read, [&](const std::string& t) { printed += t; }), 1);
        EXPECT_EQ(printed, std::string(c.text) + "\nOperation aborted.\ns_openin") << c.offset;
        EXPECT_FALSE(h.known_technique());
    }
}

TEST(Match83, FollowsThePositionRule) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.EXE", "SETUP.EXE", true},
        {"*.EXE", "SETUP.COM", false},
        {"A*", "ALPHA", true},
        {"A*", "ALPHA.TXT", false},
        {"A*.*", "ALPHA.TXT", true},
        {"A??", "ABC", true},
        {"A??", "AB", false},
        {"A??", "ABCD", false},
        {"a?c.t*", "ABC.TXT", true},
        {"README", "README.", true},
        {"*.*", "X", true},
        {"?????????", "ABCDEFGH", true},
        {"*.TXT", "NOTES.TXT", true},
        {"NOTES.TX?", "NOTES.TX", true},
        {"NOTES.T", "NOTES.TX", false},
    };
    for (const auto& c : cases) EXPECT_EQ(format::match_83_name(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Names83, ValidOnlyWhenPlainDosNames) {
    for (const char* good : {"README.TXT", "A", "SETUP.EX_", "FILE-1.$$$", "12345678.123"})
        EXPECT_TRUE(format::valid_83_name(good)) << good;
    // Wildcards, spaces, path separators, an empty base name, a second dot and parts longer than 8
    // or 3 characters are all refused.
    for (const char* bad :
         {"", "TOOLONGNAME.TXT", "A.TEXT", "..", "A.B.C", "SUB\\X.TXT", "../X", "A*.TXT", "SPACE X", ".HIDDEN", "X."})
        EXPECT_FALSE(format::valid_83_name(bad)) << bad;
    // Normalising upper-cases the name and drops a trailing dot, a form that the validity check
    // refuses in X.
    EXPECT_EQ(format::normalise_83("readme."), "README");
}

}  // namespace
}  // namespace kaplore::install
