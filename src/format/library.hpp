// The library file format: sub-files back to back, each a 41-byte header followed by its data.
// A compressed file stored on its own is a library of one sub-file. Integers are little-endian,
// except the header's own check, which is a CRC stored high byte first.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "format/crc.hpp"

namespace kaplore::format {

constexpr std::size_t subfile_header_size = 41;
constexpr uint8_t subfile_record_type = 1;
constexpr uint16_t fragment_last = 0x0001;  // fragment flags bit 0

// Compression techniques (the low byte of the technique field counts).
constexpr uint8_t technique_stored = 1;
constexpr uint8_t technique_stored_alt = 9;
constexpr uint8_t technique_lh5 = 11;

struct SubfileHeader {
    uint8_t record_type = subfile_record_type;
    uint16_t time = 0;  // DOS packed time (bytes 4-5)
    uint16_t date = 0;  // DOS packed date (bytes 6-7)
    uint32_t stored_size = 0;
    uint32_t expanded_size = 0;
    uint16_t crc_stored = 0;
    uint16_t crc_expanded = 0;
    uint16_t fragment = 0;  // 0 not split; 1, 2, ... the fragments of a split file
    uint16_t fragment_flags = fragment_last;
    uint16_t technique = technique_lh5;
    std::string name;  // 8.3, at most 12 characters

    bool last_fragment() const { return fragment_flags & fragment_last; }
    uint8_t method() const { return uint8_t(technique & 0xFF); }
    bool compressed() const { return method() == technique_lh5; }
    // 1, 9 and 11 are known; any other technique ends the walk through a library.
    bool known_technique() const {
        return method() == technique_lh5 || method() == technique_stored || method() == technique_stored_alt;
    }
    uint32_t date_time() const { return uint32_t(date) << 16 | time; }
};

enum class HeaderProblem {
    none,
    not_a_header,    // "Corrupted library file - Could not find sub-file header"
    truncated,       // "Corrupted library file - EOF while reading sub-file header"
    unknown_record,  // "Unknown record type %d\n"
    bad_check,       // "Corrupted library file header"
};

// The 41 bytes of `header`, its check included. The name is cut to 12 characters.
std::array<uint8_t, subfile_header_size> encode_subfile_header(const SubfileHeader& header);

// Checks the first `bytes.size()` bytes of a header (4 are enough to tell a header from
// anything else, 41 to decode it) and fills `header` when all 41 check.
HeaderProblem decode_subfile_header(std::span<const uint8_t> bytes, SubfileHeader& header);

// The message a problem prints; `record_type` fills the unknown-record text.
std::string header_problem_text(HeaderProblem problem, int record_type);

// Reads a header at the current position of `handle`: 0 on success, 1 on failure. A failed
// read of the first 4 bytes fails silently; any other problem prints its message, then
// "\nOperation aborted.\n" and `context` through `print`. `header` is left cleared on failure.
int read_subfile_header(int handle, SubfileHeader& header, const char* context, const ChunkReader& read,
                        const std::function<void(const std::string&)>& print);

// --- 8.3 names ---

// Splits "NAME.EXT" at its first '.' into base and extension (a trailing '.' gives no extension).
void split_83(std::string_view name, std::string& base, std::string& extension);

// 1 when the name parts match the pattern parts: '?' matches one character, '*' makes every
// remaining position of its part a '?', letter case is ignored; where the name's part ends the
// pattern's part must end too or hold '?' in every position up to 8 (base) or 3 (extension).
int match_83(std::string_view pattern_base, std::string_view pattern_extension, std::string_view name_base,
             std::string_view name_extension);

// match_83 on whole names ("*.TXT" against "README.TXT").
bool match_83_name(std::string_view pattern, std::string_view name);

// True for a plain DOS 8.3 file name: a base of 1 to 8 and an optional extension of 1 to 3
// characters out of letters, digits, ! # $ % & ' ( ) - @ ^ _ ` { } ~ and the bytes 80h-FFh that
// stand for the code page's national letters and signs (no path, no wildcard).
bool valid_83_name(std::string_view name);

// The name upper-cased, a trailing '.' removed.
std::string normalise_83(std::string_view name);

}  // namespace kaplore::format
