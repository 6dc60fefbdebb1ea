// press: the one entry point of the compression engine. Set up once, called once per file,
// released at the end. It reads and writes only through the caller's functions and reports
// every error through the caller's error callback, so it knows nothing of screens or hosts.
#pragma once
#include <stdexcept>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>

#include "format/allocation.hpp"
#include "format/decoder.hpp"
#include "format/errors.hpp"
#include "format/input.hpp"

namespace kaplore::format {

class AheadStream;

namespace mode {
constexpr uint16_t compress = 1, decompress = 2, set_up = 4, release = 8;
}

constexpr std::size_t window_size = 8192;
constexpr std::size_t small_buffer = 4096;   // bias 0
constexpr std::size_t large_buffer = 28672;  // bias 50 or 100

// What the engine needs of its host for one call.
struct Io {
    ReadFunction read;
    // Writes `count` bytes to `handle`; returns the bytes written.
    std::function<std::size_t(int handle, const void* buffer, std::size_t count)> write;
    // Called after every block: the installer asks about Esc here (and may end the run).
    std::function<void()> poll_abort;
    // Draws one spinner step ('-', '\\', '|', '/'): the character, then a backspace, at the
    // cursor. Null draws nothing.
    std::function<void(char step)> spin;
};

// Only checked for presence: writing always goes to the output handle.
using OutputFunction = std::function<void()>;

struct PressCall {
    uint16_t mode = 0;
    uint16_t bias = 0;
    int input_handle = 0;
    int output_handle = 0;
    FragmentSource* fragments = nullptr;  // a split file's later fragments; null when there are none
    OutputFunction output_function;
    TextCallback message;  // null: the default printer (prints, ends the run with code 1)
    TextCallback error;    // as above; gets every error text of the engine
    uint32_t compressed_size = 0;
    uint32_t expanded_size = 0;
    uint32_t* compressed_left = nullptr;  // receives the reader's remaining budget
    uint32_t* output_left = nullptr;      // receives the bytes not produced
    uint16_t last_fragment = 1;
    // Compression only: receives the stored size written (framing included).
    uint32_t* stored_written = nullptr;
    // Decompression of one fragment only: the stream decoded ahead from the same stored bytes.
    // Its windows are written instead of decoding them (nothing is read from the input).
    AheadStream* ahead = nullptr;
    Io io;
};

// Thrown by the default printer when the engine's owner gave no other way to end.
struct EngineStopped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Engine {
public:
    // `console` takes the default printer's texts; `end` is how the default printer then ends
    // what runs the engine (the installer ends its run; by default EngineStopped is thrown).
    Engine(std::unique_ptr<Allocation> allocation, std::ostream& console,
           std::function<void(const char* text)> end = nullptr);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // 0 for success, 1 for failure.
    uint16_t press(const PressCall& call);

    // The fragment just opened by the input function is the last: its stored size is all
    // that is left to read.
    void raw_in_set_limit(uint32_t size) { input_.raw_in_set_limit(size); }

    bool set_up_for_decompression() const { return input_buffer_ != nullptr; }
    bool set_up_for_compression() const { return compression_buffer_ != nullptr; }
    unsigned spinner_position() const { return spinner_; }
    // The input buffer's size as set up: the reader's pieces, which a stream decoded ahead
    // must be read in too.
    std::size_t input_buffer_size() const { return buffer_size_; }

private:
    uint16_t set_up(const PressCall& call);
    uint16_t release();
    uint16_t decompress(const PressCall& call);
    uint16_t write_ahead(const PressCall& call);
    uint16_t compress(const PressCall& call);
    void check_call(const PressCall& call);
    void expand(const PressCall& call, uint32_t budget);
    void spin(const PressCall& call);

    std::unique_ptr<Allocation> allocation_;
    std::ostream& console_;
    std::function<void(const char*)> end_;
    TextCallback message_, error_;
    Reporter reporter_{&error_};

    uint8_t* window_ = nullptr;
    uint8_t* input_buffer_ = nullptr;
    uint8_t* compression_buffer_ = nullptr;
    std::size_t buffer_size_ = 0;
    Decoder decoder_;
    RawInput input_;
    unsigned spinner_ = 0;
};

}  // namespace kaplore::format
