// Decodes the first sub-file of a library to the standard output the way the installer
// expands a file: the stored data read in pieces, every 8192 bytes written as they come,
// the CRC of the expanded data checked at the end. For timing one stream against other
// decoders (bench/engine.sh); the exit code is 1 on any problem.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "format/library.hpp"
#include "format/crc.hpp"
#include "format/press.hpp"

using namespace kaplore;

namespace {

// Each window the engine hands over goes out in one system call, as the installer writes it
// to its output file (the C library's 4 KB buffer split it in two).
std::size_t write_all(const void* buffer, std::size_t count) {
    auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(1, bytes + done, count - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: press_decode LIBRARY\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    uint8_t raw[format::subfile_header_size];
    format::SubfileHeader header;
    if (!in || std::fread(raw, 1, sizeof raw, in) != sizeof raw ||
        format::decode_subfile_header(raw, header) != format::HeaderProblem::none || !header.compressed()) {
        std::fprintf(stderr, "press_decode: %s: no compressed sub-file first\n", argv[1]);
        return 1;
    }
    std::ostringstream console;
    format::Engine engine(std::make_unique<format::HeapAllocation>(), console);
    format::PressCall call;
    call.mode = format::mode::set_up | format::mode::decompress;
    call.bias = 100;
    if (engine.press(call) != 0) return 1;

    uint16_t crc = format::crc_start;
    bool failed = false;
    call.mode = format::mode::decompress;
    call.input_handle = 1;
    call.output_handle = 2;
    call.compressed_size = header.stored_size;
    call.expanded_size = header.expanded_size;
    call.error = call.message = [&](const char* text) {
        std::fprintf(stderr, "press_decode: %s\n", text);
        failed = true;
    };
    call.io.read = [&](int, void* buffer, std::size_t count) { return std::fread(buffer, 1, count, in); };
    call.io.write = [&](int, const void* buffer, std::size_t count) {
        crc = format::updcrc(crc, buffer, count);
        return write_all(buffer, count);
    };
    if (engine.press(call) != 0 || failed) return 1;
    if (crc != header.crc_expanded) {
        std::fprintf(stderr, "press_decode: expanded data CRC mismatch\n");
        return 1;
    }
    return 0;
}
