/*
 * Turns the emulated text screen into PNG pictures. A font file is read through zlib, recognised
 * by its signature and reduced to its first 256 glyphs; each screen cell is then painted from
 * those glyphs into an RGB buffer, which libpng writes out. ScreenPictures loads the font once, in
 * its constructor, so an unusable font fails before any picture is drawn, and reuses it for each
 * screen. Errors in reading, parsing and writing are thrown as ScreenshotError.
 */
#include "host/screenshot.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

#include <png.h>
#include <zlib.h>

namespace kaplore::host {

namespace fs = std::filesystem;

namespace {

constexpr int glyphs_used = 256;

// The caller must have checked that four bytes exist at `at`. Bytes 72 B5 4A 86 give 0x864AB572;
// the uint8_t cast keeps a negative char from spreading sign bits over the result.
uint32_t little_endian32(std::string_view data, std::size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(data[at + i]);
    return value;
}

Font glyph_table(std::string_view data, std::size_t offset, uint32_t count, int width, int height,
                 std::size_t glyph_bytes) {
    Font font;
    font.width = width;
    font.height = height;
    // Rows are padded to whole bytes: width 8 takes one byte, width 9 takes two.
    font.row_bytes = (width + 7) / 8;
    // Font::lit computes positions from row_bytes and height alone, so the file's own glyph size
    // has to agree: 8x16 needs exactly 16 bytes.
    if (width < 1 || height < 1 || width > 64 || height > 64 || glyph_bytes != std::size_t(font.row_bytes) * height)
        throw ScreenshotError("the font's glyph size is not usable");
    if (count < glyphs_used) throw ScreenshotError("the font has fewer than 256 glyphs");
    // Just the first 256 glyphs have to be present, 4096 bytes for 8x16; further glyphs or a
    // Unicode table after them are ignored.
    if (data.size() < offset + glyphs_used * glyph_bytes) throw ScreenshotError("the font file is cut short");
    const auto* first = reinterpret_cast<const uint8_t*>(data.data() + offset);
    font.bitmaps.assign(first, first + glyphs_used * glyph_bytes);
    return font;
}

Font parse_psf1(std::string_view data) {
    if (data.size() < 4) throw ScreenshotError("the font file is cut short");
    // PSF1 glyphs have a fixed width of 8, so the height in byte 3 is also the number of bytes per
    // glyph.
    uint32_t count = (uint8_t(data[2]) & 0x01) ? 512 : 256;
    int height = uint8_t(data[3]);
    return glyph_table(data, 4, count, 8, height, std::size_t(height));
}

Font parse_psf2(std::string_view data) {
    if (data.size() < 32) throw ScreenshotError("the font file is cut short");
    // The glyphs start where the header says it ends, so a header longer than 32 bytes is skipped
    // correctly.
    uint32_t header_size = little_endian32(data, 8);
    uint32_t count = little_endian32(data, 16);
    uint32_t glyph_bytes = little_endian32(data, 20);
    uint32_t height = little_endian32(data, 24), width = little_endian32(data, 28);
    // Compared while still unsigned: 0xFFFFFFF0 is refused here instead of becoming a negative
    // int. Zero is left to glyph_table.
    if (height > 64 || width > 64) throw ScreenshotError("the font's glyph size is not usable");
    return glyph_table(data, header_size, count, int(width), int(height), glyph_bytes);
}

// gzread passes a file that is not compressed through unchanged.
std::string read_maybe_gzipped(const fs::path& path) {
    std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzopen(path.c_str(), "rb"), gzclose);
    if (!file) throw ScreenshotError("cannot read the font '" + path.string() + "'");
    std::string data;
    char buffer[16384];
    int got;
    while ((got = gzread(file.get(), buffer, sizeof buffer)) > 0) {
        data.append(buffer, std::size_t(got));
        // The limit of 16 MiB counts unpacked bytes, since a small compressed file can grow
        // enormously.
        if (data.size() > (std::size_t(1) << 24))
            throw ScreenshotError("the font '" + path.string() + "' is too large");
    }
    // The loop ends on 0 at the end of the file and on a negative result for an error, so the two
    // are told apart here.
    if (got < 0) throw ScreenshotError("the font '" + path.string() + "' is damaged");
    return data;
}

struct CellColours {
    Rgb fore, back;
    bool shown = true;
    bool underline = false;
};

CellColours colours_of(uint8_t attr, bool monochrome) {
    // All four high bits select the background: 1Eh is yellow on blue, 9Eh yellow on bright blue.
    if (!monochrome) return {pc_colours[attr & 0x0F], pc_colours[attr >> 4], true, false};
    // Monochrome adapter: 70h is reverse video, 00h and 08h hide the character, 01h underlines.
    const Rgb black = pc_colours[0], normal = pc_colours[7], bright = pc_colours[15];
    // The mask ignores intensity and blink, so 70h, 78h, F0h and F8h are all reverse video; bit 7
    // then brightens the background.
    if ((attr & 0x77) == 0x70) return {black, (attr & 0x80) ? bright : normal, true, false};
    if ((attr & 0x77) == 0) return {black, black, false, false};
    return {(attr & 0x08) ? bright : normal, black, true, (attr & 0x07) == 0x01};
}

void draw_cell(Image& image, const Font& font, int row, int col, const dos::Cell& cell, bool monochrome) {
    CellColours colours = colours_of(cell.attr, monochrome);
    for (int y = 0; y < font.height; ++y) {
        // With an 8x16 font the image is 640 wide, so row 1, column 2 starts at (16 * 640 + 16) *
        // 3 = 30768.
        uint8_t* pixel =
            &image.rgb[((std::size_t(row) * font.height + y) * image.width + std::size_t(col) * font.width) * 3];
        bool underline_row = colours.underline && y == font.height - 1;
        for (int x = 0; x < font.width; ++x, pixel += 3) {
            bool lit = colours.shown && (font.lit(cell.ch, x, y) || underline_row);
            const Rgb& c = lit ? colours.fore : colours.back;
            pixel[0] = c.r;
            pixel[1] = c.g;
            pixel[2] = c.b;
        }
    }
}

}  // namespace

// Attribute nibbles index this table directly, so the order matters: bit 0 is blue, bit 1 green,
// bit 2 red and bit 3 the bright half.
const std::array<Rgb, 16> pc_colours = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

Font parse_psf(std::string_view data) {
    if (data.size() >= 2 && uint8_t(data[0]) == 0x36 && uint8_t(data[1]) == 0x04) return parse_psf1(data);
    if (data.size() >= 4 && little_endian32(data, 0) == 0x864AB572) return parse_psf2(data);
    throw ScreenshotError("not a PSF console font");
}

Font load_font(const fs::path& path) {
    try {
        return parse_psf(read_maybe_gzipped(path));
    } catch (const ScreenshotError& error) {
        std::string what = error.what();
        // Reading errors already name the path and pass through unchanged; parsing errors don't,
        // so they get it added.
        if (what.find(path.string()) != std::string::npos) throw;
        throw ScreenshotError("the font '" + path.string() + "': " + what);
    }
}

Image render_screen(const dos::Video& video, const Font& font) {
    Image image;
    image.width = dos::screen_cols * font.width;
    image.height = dos::screen_rows * font.height;
    image.rgb.resize(std::size_t(image.width) * image.height * 3);
    bool monochrome = video.mode() == 7;
    for (int row = 0; row < dos::screen_rows; ++row)
        for (int col = 0; col < dos::screen_cols; ++col)
            draw_cell(image, font, row, col, video.at(row, col), monochrome);
    return image;
}

void write_png(const Image& image, const fs::path& path) {
    png_image png;
    // libpng's simplified interface expects a zeroed structure with the version set before use.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGB;
    // Written beside the target and renamed, so a reader never sees half a picture.
    fs::path partial = path;
    partial += ".part";
    // A row stride of 0 tells libpng that rows follow each other without padding, as render_screen
    // lays them out.
    bool written = png_image_write_to_file(&png, partial.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
    // Copied before the structure is released, for use in the error below.
    std::string why = png.message;
    png_image_free(&png);
    std::error_code error;
    if (written) fs::rename(partial, path, error);
    if (!written || error) {
        fs::remove(partial, error);
        throw ScreenshotError("cannot write the picture '" + path.string() + "'" + (why.empty() ? "" : ": " + why));
    }
}

ScreenPictures::ScreenPictures(const fs::path& font, fs::path last_file, fs::path every_dir)
    : font_(load_font(font)), last_file_(std::move(last_file)), every_dir_(std::move(every_dir)) {
    if (every_dir_.empty()) return;
    std::error_code error;
    fs::create_directories(every_dir_, error);
    // The folder itself is tested because create_directories also returns false when it already
    // exists.
    if (!fs::is_directory(every_dir_, error))
        throw ScreenshotError("cannot make the folder '" + every_dir_.string() + "'");
    for (const auto& entry : fs::directory_iterator(every_dir_, error)) {
        std::string name = entry.path().filename().string();
        // Without this, a run of five screens after one of nine would leave screen-006.png to
        // screen-009.png from the earlier run.
        if (name.size() == 14 && name.rfind("screen-", 0) == 0 && name.ends_with(".png"))
            fs::remove(entry.path(), error);
    }
}

void ScreenPictures::every(const dos::Video& video, int number) {
    if (every_dir_.empty()) return;
    char name[32];
    std::snprintf(name, sizeof name, "screen-%03d.png", number);
    write_png(render_screen(video, font_), every_dir_ / name);
}

void ScreenPictures::last(const dos::Video& video) {
    if (!last_file_.empty()) write_png(render_screen(video, font_), last_file_);
}

}  // namespace kaplore::host
