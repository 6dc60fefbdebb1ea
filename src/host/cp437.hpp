// Code page 437, the PC's text-mode character set, mapped to and from Unicode.
// Every one of the 256 codes has a visible glyph (the control range shows the smileys,
// card suits and arrows of the PC's character ROM); code 0 shows as a space.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "dos/codepage.hpp"

namespace kaplore::host {

char32_t cp437_to_unicode(uint8_t code);
// The code page 437 code whose glyph is `ch`, if there is one (ASCII maps to itself).
std::optional<uint8_t> unicode_to_cp437(char32_t ch);

void append_utf8(std::string& out, char32_t ch);
std::string cp437_to_utf8(uint8_t code);
// DOS text as UTF-8, converted once from the machine's code page; a byte it gives no character
// for is taken as code page 437 shows it, so nothing is lost.
std::string dos_text_to_utf8(const dos::Codepage& codepage, const std::string& dos_text);

// Decodes one UTF-8 sequence at `pos` and advances it; nullopt on a malformed sequence.
std::optional<char32_t> next_utf8(const std::string& text, std::size_t& pos);

}  // namespace kaplore::host
