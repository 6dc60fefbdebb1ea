/*
 * Converts sub-file headers between their 41 stored bytes and SubfileHeader, and splits, checks
 * and compares 8.3 names. encode_subfile_header and decode_subfile_header mirror each other field
 * by field, so a change of layout has to be made in both. read_subfile_header decodes twice, first
 * on four bytes to see whether the rest is worth reading, then on all it has. Name matching splits
 * both names at the first dot and compares base and extension separately through match_part.
 */
#include "format/library.hpp"
#include "dos/text.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kaplore::format {

using format::crc_file_range;
using format::crc_start;
using format::updcrc;

namespace {

constexpr uint8_t header_magic = 0x52;  // 'R', twice
// The name takes bytes 26 to 38, a closing zero included, and the check bytes 39 and 40.
constexpr std::size_t name_field = 26, name_field_size = 13, check_field = 39;

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}
// Putting the value together from single bytes works on any host byte order and at any alignment.
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | uint32_t(get16(p + 2)) << 16; }

char upper(char c) { return char(dos::dos_toupper((unsigned char)c)); }

bool valid_83_char(char c) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    // strchr also finds the string's closing zero, so a zero byte has to be refused separately.
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != '\0';
}

bool valid_part(std::string_view part, std::size_t max) {
    return !part.empty() && part.size() <= max && std::all_of(part.begin(), part.end(), valid_83_char);
}

// One part (base or extension) of match_83; `width` is 8 or 3.
bool match_part(std::string_view pattern, std::string_view name, std::size_t width) {
    auto star = pattern.find('*');
    bool any_rest = star != std::string_view::npos;
    if (any_rest) pattern = pattern.substr(0, star);
    // After a '*' every position reads as '?', and whatever the pattern holds behind the star is
    // dropped: "AB*C" acts like "AB" followed by '?' up to the width.
    auto pattern_at = [&](std::size_t i) -> int {  // -1: the pattern's part has ended
        if (i < pattern.size()) return static_cast<unsigned char>(pattern[i]);
        return any_rest ? '?' : -1;
    };
    for (std::size_t i = 0; i < width; ++i) {
        int p = pattern_at(i);
        if (i >= name.size()) {
            if (p == -1) return true;
            for (std::size_t k = i; k < width; ++k)
                if (pattern_at(k) != '?') return false;
            return true;
        }
        if (p == -1) return false;
        if (p != '?' && upper(char(p)) != upper(name[i])) return false;
    }
    // All positions up to the width matched; a name that goes on beyond it is still no match.
    return name.size() <= width;
}

}  // namespace

std::array<uint8_t, subfile_header_size> encode_subfile_header(const SubfileHeader& h) {
    std::array<uint8_t, subfile_header_size> b{};
    b[0] = b[1] = header_magic;
    b[2] = h.record_type;
    b[3] = uint8_t(subfile_header_size);
    put16(&b[4], h.time);
    put16(&b[6], h.date);
    put32(&b[8], h.stored_size);
    put32(&b[12], h.expanded_size);
    put16(&b[16], h.crc_stored);
    put16(&b[18], h.crc_expanded);
    put16(&b[20], h.fragment);
    put16(&b[22], h.fragment_flags);
    put16(&b[24], h.technique);
    // At most 12 bytes are copied into the zeroed array, so a zero always follows the name.
    std::memcpy(&b[name_field], h.name.data(), std::min<std::size_t>(h.name.size(), name_field_size - 1));
    // The CRC covers bytes 2 to 38, leaving out the two magic bytes. Stored high byte first, it
    // makes the CRC over bytes 2 to 40 come out as 0, which is what decode_subfile_header tests.
    uint16_t check = updcrc(crc_start, &b[2], check_field - 2);
    b[check_field] = uint8_t(check >> 8);
    b[check_field + 1] = uint8_t(check);
    return b;
}

HeaderProblem decode_subfile_header(std::span<const uint8_t> b, SubfileHeader& h) {
    // The size test stands first so that the indexes after it stay inside the span.
    if (b.size() < 4 || b[0] != header_magic || b[1] != header_magic || b[3] != subfile_header_size)
        return HeaderProblem::not_a_header;
    if (b.size() < subfile_header_size) return HeaderProblem::truncated;
    // Tested before the CRC, so a record of another type is reported as unknown and not as
    // damaged.
    if (b[2] != subfile_record_type) return HeaderProblem::unknown_record;
    if (updcrc(crc_start, &b[2], subfile_header_size - 2) != 0) return HeaderProblem::bad_check;
    h.record_type = b[2];
    h.time = get16(&b[4]);
    h.date = get16(&b[6]);
    h.stored_size = get32(&b[8]);
    h.expanded_size = get32(&b[12]);
    h.crc_stored = get16(&b[16]);
    h.crc_expanded = get16(&b[18]);
    h.fragment = get16(&b[20]);
    h.fragment_flags = get16(&b[22]);
    h.technique = get16(&b[24]);
    auto* name = reinterpret_cast<const char*>(&b[name_field]);
    // The length stops at 13 bytes, as a stored name need not have a closing zero.
    h.name.assign(name, strnlen(name, name_field_size));
    return HeaderProblem::none;
}

std::string header_problem_text(HeaderProblem problem, int record_type) {
    switch (problem) {
    case HeaderProblem::none: return "";
    case HeaderProblem::not_a_header: return "Corrupted library file - Could not find sub-file header";
    case HeaderProblem::truncated: return "Corrupted library file - EOF while reading sub-file header";
    case HeaderProblem::unknown_record: return "Unknown record type " + std::to_string(record_type) + "\n";
    case HeaderProblem::bad_check: return "Corrupted library file header";
    }
    return "";
}

int read_subfile_header(int handle, SubfileHeader& header, const char* context, const format::ChunkReader& read,
                        const std::function<void(const std::string&)>& print) {
    header = SubfileHeader{};
    // The default technique is lh5, so without this a cleared header would pass for a compressed
    // file.
    header.technique = 0;
    std::array<uint8_t, subfile_header_size> bytes{};
    if (read(handle, bytes.data(), 4) < 4) return 1;
    std::size_t have = 4;
    // Four good bytes give `truncated`, the sign to read the other 37. Anything else stays at four
    // bytes and is reported by the second decode; a short read here gives `truncated` again.
    if (decode_subfile_header(std::span(bytes.data(), have), header) == HeaderProblem::truncated)
        have += read(handle, bytes.data() + 4, subfile_header_size - 4);
    SubfileHeader decoded;
    HeaderProblem problem = decode_subfile_header(std::span(bytes.data(), have), decoded);
    if (problem == HeaderProblem::none) {
        header = decoded;
        return 0;
    }
    // Byte 2 is the record type as read, since `decoded` is not filled when there is a problem.
    print(header_problem_text(problem, bytes[2]));
    print("\nOperation aborted.\n");
    print(context ? context : "");
    return 1;
}

void split_83(std::string_view name, std::string& base, std::string& extension) {
    auto dot = name.find('.');
    // Without a dot, substr takes the whole name as the base. "A.B.C" gives base "A" and extension
    // "B.C".
    base = std::string(name.substr(0, dot));
    extension = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

int match_83(std::string_view pattern_base, std::string_view pattern_extension, std::string_view name_base,
             std::string_view name_extension) {
    return match_part(pattern_base, name_base, 8) && match_part(pattern_extension, name_extension, 3);
}

bool match_83_name(std::string_view pattern, std::string_view name) {
    std::string pb, pe, nb, ne;
    split_83(pattern, pb, pe);
    // Only the name is normalised; match_part ignores case, so the pattern can stay as typed.
    split_83(normalise_83(name), nb, ne);
    return match_83(pb, pe, nb, ne) == 1;
}

bool valid_83_name(std::string_view name) {
    auto dot = name.find('.');
    if (dot == std::string_view::npos) return valid_part(name, 8);
    // Once there is a dot, an extension must follow: "README." fails on the empty part, and
    // "A.B.C" on its second dot, which is not a valid character.
    return valid_part(name.substr(0, dot), 8) && valid_part(name.substr(dot + 1), 3);
}

std::string normalise_83(std::string_view name) {
    std::string out(name);
    for (auto& c : out) c = upper(c);
    // One dot at most is removed, so "A.." becomes "A.".
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

}  // namespace kaplore::format
