// Screens as pictures: the 80x25 text screen drawn cell by cell with a PC console font (a
// PSF file, read at run time, plain or gzip-compressed) in the 16 PC colours, written as PNG.
// The headless front end uses it for --screenshot (the last screen) and --screenshots (every
// screen of the transcript).
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dos/video.hpp"

namespace kaplore::host {

struct ScreenshotError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The 8x16 font of Debian's console-data package, in code page 437 order.
inline constexpr const char* default_font_path = "/usr/share/consolefonts/default8x16.psf.gz";

// The first 256 glyphs of a console font: one bit a pixel, rows of whole bytes.
struct Font {
    int width = 0;
    int height = 0;
    int row_bytes = 0;
    std::vector<uint8_t> bitmaps;  // 256 glyphs of height * row_bytes bytes

    bool lit(uint8_t code, int x, int y) const {
        uint8_t byte = bitmaps[(std::size_t(code) * height + y) * row_bytes + x / 8];
        return (byte & (0x80 >> (x % 8))) != 0;
    }
};

// Parses a PSF1 or PSF2 font (already uncompressed); throws ScreenshotError.
Font parse_psf(std::string_view data);
// Reads a PSF font file, gunzipping it when it is compressed; throws ScreenshotError.
Font load_font(const std::filesystem::path& path);

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
// The 16 colours of the PC's text modes (colour 6 is brown, not dark yellow).
extern const std::array<Rgb, 16> pc_colours;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // row-major, three bytes a pixel
    Rgb at(int x, int y) const {
        std::size_t i = (std::size_t(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// The screen as pixels. In colour modes the blink bit gives a bright background (as with
// blinking switched off on the adapter); in mode 7 the monochrome adapter's rules apply.
Image render_screen(const dos::Video& video, const Font& font);
// Writes the image as an 8-bit RGB PNG (replacing the file); throws ScreenshotError.
void write_png(const Image& image, const std::filesystem::path& path);

// What a headless run asked for: the last screen into one file, every screen into a folder.
class ScreenPictures {
public:
    // Loads the font and prepares the folder (made if missing; old screen-NNN.png removed).
    ScreenPictures(const std::filesystem::path& font, std::filesystem::path last_file, std::filesystem::path every_dir);
    // Screen `number` of the transcript (from 1): screen-001.png, ... when a folder was given.
    void every(const dos::Video& video, int number);
    // The last screen, when a file was given.
    void last(const dos::Video& video);

private:
    Font font_;
    std::filesystem::path last_file_, every_dir_;
};

}  // namespace kaplore::host
