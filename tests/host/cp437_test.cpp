// The code page 437 table against known glyphs, and its round trip.
#include <gtest/gtest.h>

#include <set>

#include "host/cp437.hpp"

using namespace kaplore::host;

// Checks the conversions between code page 437, Unicode and UTF-8: chosen codes against fixed
// glyphs, then codes 1 to 255 there and back, then broken byte sequences, which next_utf8 must
// answer with no value.
TEST(Cp437, KnownGlyphs) {
    struct Glyph {
        uint8_t code;
        char32_t unicode;
    };
    for (auto g : {Glyph{0x00, U' '}, Glyph{0x01, U'\u263A'}, Glyph{0x03, U'\u2665'}, Glyph{0x0F, U'\u263C'},
                   Glyph{0x1F, U'\u25BC'}, Glyph{'A', U'A'}, Glyph{0x7F, U'\u2302'}, Glyph{0x80, U'\u00C7'},
                   Glyph{0x9E, U'\u20A7'}, Glyph{0xB0, U'\u2591'}, Glyph{0xBA, U'\u2551'}, Glyph{0xC4, U'\u2500'},
                   Glyph{0xC9, U'\u2554'}, Glyph{0xDA, U'\u250C'}, Glyph{0xE1, U'\u00DF'}, Glyph{0xFE, U'\u25A0'},
                   Glyph{0xFF, U'\u00A0'}})
        EXPECT_EQ(cp437_to_unicode(g.code), g.unicode) << int(g.code);
}

TEST(Cp437, EveryCodeHasItsOwnGlyphAndRoundTrips) {
    std::set<char32_t> seen;
    // Code 0 is left out because it shows as a space, the glyph of code 32, so the set would
    // refuse the second one.
    for (int code = 1; code < 256; ++code) {
        char32_t ch = cp437_to_unicode(uint8_t(code));
        EXPECT_TRUE(seen.insert(ch).second) << code;
        EXPECT_EQ(unicode_to_cp437(ch), uint8_t(code));
        std::string utf8 = cp437_to_utf8(uint8_t(code));
        std::size_t pos = 0;
        EXPECT_EQ(next_utf8(utf8, pos), ch);
        // The decoder must move pos past the whole character.
        EXPECT_EQ(pos, utf8.size());
    }
    EXPECT_FALSE(unicode_to_cp437(U'\u20AC').has_value());
}

TEST(Cp437, MalformedUtf8IsRefused) {
    // A two-byte and a three-byte sequence cut short, a byte that UTF-8 never uses, and a lead
    // byte followed by a plain character.
    for (std::string bad : {"\xC3", "\xE2\x94", "\xFF", "\xC3("}) {
        std::size_t pos = 0;
        EXPECT_FALSE(next_utf8(bad, pos).has_value());
    }
}
