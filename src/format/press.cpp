/*
 * Runs one set-up, release, compression or decompression per call, over buffers that last from one
 * set-up to the next or to a release. press() installs the call's callbacks, picks the job from
 * the mode bits and turns a reported error whose callback came back into a return code.
 * Decompression decodes window by window and writes each window before the next is decoded; a
 * stream decoded ahead goes through the same sequence of writes. Compression instead holds the
 * whole input in memory and writes the encoded result in buffer-sized pieces. A job needs an
 * earlier set-up whose mode carried the same job bit.
 */
#include "format/press.hpp"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

#include "format/ahead.hpp"
#include "format/encoder.hpp"
#include "format/framing.hpp"

namespace kaplore::format {

namespace {

constexpr char spinner_steps[4] = {'-', '\\', '|', '/'};

// Closes the reader on every way out of a call.
struct ReaderGuard {
    RawInput& input;
    ~ReaderGuard() { input.raw_in_close(); }
};

}  // namespace

Engine::Engine(std::unique_ptr<Allocation> allocation, std::ostream& console, std::function<void(const char*)> end)
    : allocation_(std::move(allocation)), console_(console), end_(std::move(end)) {}

Engine::~Engine() {
    // The allocation decides whether its blocks are given back when the engine goes; if it says
    // no, they are left as they are.
    if (allocation_->release_when_destroyed()) release();
}

uint16_t Engine::press(const PressCall& call) {
    // Every call takes its callbacks; a missing one prints and ends the run.
    auto printer = [this](const char* text) {
        console_ << text << std::flush;
        if (end_) end_(text);
        throw EngineStopped(text);
    };
    // A call made from inside another (an input function calling press) leaves the outer
    // call's callbacks as they were.
    struct Restore {
        Engine& engine;
        TextCallback message, error;
        ~Restore() {
            engine.message_ = std::move(message);
            engine.error_ = std::move(error);
        }
    } restore{*this, message_, error_};
    // reporter_ holds a pointer to error_, so replacing the value here redirects its reports too.
    // The old callbacks were copied into restore before this point, and they come back even when
    // an exception leaves the call.
    message_ = call.message ? call.message : TextCallback(printer);
    error_ = call.error ? call.error : TextCallback(printer);
    try {
        // Set-up is tested before the jobs because its mode carries their bits as well: 4 + 2 = 6
        // obtains the decompression buffers and decodes nothing. Set-up and release also skip
        // check_call(), which asks for buffers that need not exist yet.
        if (call.mode & mode::set_up) return set_up(call);
        if (call.mode & mode::release) return release();
        check_call(call);
        if (call.mode & mode::decompress) return decompress(call);
        if (call.mode & mode::compress) return compress(call);
        reporter_.fail(text::bad_mode);
    } catch (const Stopped&) {
        // The error callback returned; the mode error alone gives 0.
        return (call.mode & (mode::compress | mode::decompress)) ? 1 : 0;
    }
}

uint16_t Engine::set_up(const PressCall& call) {
    std::size_t size = 0;
    if (call.bias == 0)
        size = small_buffer;
    else if (call.bias == 50 || call.bias == 100)
        size = large_buffer;
    else
        reporter_.fail(text::bad_bias);
    // A bad bias has already left through fail(), so the former buffers are given up only for a
    // valid request, and a repeated set-up does not leak them.
    release();
    buffer_size_ = size;
    window_ = static_cast<uint8_t*>(allocation_->allocate(window_size, "press 3"));
    if (call.mode & mode::decompress) input_buffer_ = static_cast<uint8_t*>(allocation_->allocate(size, "press 1"));
    if (call.mode & mode::compress) compression_buffer_ = static_cast<uint8_t*>(allocation_->allocate(size, "press 2"));
    // Only buffers the mode asked for count as missing: mode 6 leaves compression_buffer_ null and
    // still succeeds.
    bool buffers = window_ && (!(call.mode & mode::decompress) || input_buffer_) &&
                   (!(call.mode & mode::compress) || compression_buffer_);
    if (!buffers || !decoder_.allocate(*allocation_)) {
        release();
        return 1;
    }
    return 0;
}

uint16_t Engine::release() {
    allocation_->release(window_);
    allocation_->release(input_buffer_);
    allocation_->release(compression_buffer_);
    // A null pointer is how check_call() and the set_up_for_ queries know that a job has not been
    // set up.
    window_ = input_buffer_ = compression_buffer_ = nullptr;
    if (decoder_.ready()) decoder_.release(*allocation_);
    return 0;
}

void Engine::check_call(const PressCall& call) {
    if (((call.mode & mode::decompress) && !input_buffer_) || ((call.mode & mode::compress) && !compression_buffer_))
        reporter_.fail(text::not_set_up);
    if (call.input_handle < 1 && !call.fragments) reporter_.fail(text::bad_input);
    if (call.output_handle < 1 && !call.output_function) reporter_.fail(text::bad_output);
}

uint16_t Engine::decompress(const PressCall& call) {
    if (call.ahead) return write_ahead(call);
    int handle = call.input_handle;
    uint32_t compressed = call.compressed_size, expanded = call.expanded_size;
    uint16_t last = call.last_fragment;
    if (handle == -1) {
        // With -1 the fragment source has to supply the first handle; one that reports success but
        // leaves the handle below 1 still fails the call.
        if (!call.fragments || call.fragments->next_fragment(handle, compressed, &expanded, last) != 0 || handle < 1)
            return 1;
    }
    // The last fragment's stored size is the whole budget. For an earlier one the budget is larger
    // by frame_block + 1, so reaching the end of this fragment does not use it up;
    // raw_in_set_limit() sets the real bound once the last fragment is open.
    uint32_t budget = last == 1 ? compressed : compressed + frame_block + 1;
    if (input_.raw_in_open(handle, input_buffer_, buffer_size_, budget, compressed, &message_, &error_,
                           call.fragments, &call.io.read) != 0)
        return 1;
    ReaderGuard guard{input_};
    uint32_t left = expanded;
    try {
        std::memset(window_, ' ', window_size);  // a fresh dictionary for every file, as LHA fills it
        decoder_.decode_start(input_, reporter_);
        while (left > 0) {
            // 20000 expanded bytes are handled as 8192, 8192 and 3616.
            unsigned n = unsigned(std::min<uint32_t>(window_size, left));
            decoder_.decode(n, window_);
            if (call.io.poll_abort) call.io.poll_abort();
            if (call.io.write(call.output_handle, window_, n) < n) reporter_.fail(text::write_failed);
            spin(call);
            left -= n;
        }
    } catch (const Stopped&) {
        // left is lowered only after a successful write, so a window whose write failed still
        // counts as not produced. The rethrow lets press() return 1.
        if (call.compressed_left) *call.compressed_left = input_.total_left();
        if (call.output_left) *call.output_left = left;
        throw;
    }
    if (call.compressed_left) *call.compressed_left = input_.total_left();
    if (call.output_left) *call.output_left = left;
    return 0;
}

// The same windows, polls, writes and spinner steps as decompress, from the stream decoded
// ahead; where its decode stopped, the same error.
uint16_t Engine::write_ahead(const PressCall& call) {
    AheadStream& stream = *call.ahead;
    uint32_t left = call.expanded_size;
    auto report_left = [&] {
        if (call.compressed_left) *call.compressed_left = call.compressed_size - stream.consumed();
        if (call.output_left) *call.output_left = left;
    };
    try {
        while (left > 0) {
            unsigned n = unsigned(std::min<uint32_t>(window_size, left));
            const uint8_t* window = stream.next(n);
            // A null window means the decode stopped here; without a text of its own it is
            // reported as corrupt input.
            if (!window) reporter_.fail(stream.error().empty() ? text::corrupt_input : stream.error().c_str());
            if (call.io.poll_abort) call.io.poll_abort();
            if (call.io.write(call.output_handle, window, n) < n) reporter_.fail(text::write_failed);
            spin(call);
            left -= n;
        }
    } catch (const Stopped&) {
        report_left();
        throw;
    }
    report_left();
    return 0;
}

uint16_t Engine::compress(const PressCall& call) {
    std::vector<uint8_t> data(call.expanded_size);
    std::size_t got = call.io.read(call.input_handle, data.data(), data.size());
    // A short read is no error: with 1000 bytes asked and 900 read, 900 are encoded and
    // output_left receives 100.
    data.resize(std::min(got, data.size()));
    std::vector<uint8_t> stored = frame_stream(lh5_encode(data));
    // check_call() has made sure of the compression buffer, so buffer_size_ is not 0 and the loop
    // advances.
    for (std::size_t at = 0; at < stored.size(); at += buffer_size_) {
        std::size_t n = std::min(buffer_size_, stored.size() - at);
        std::memcpy(compression_buffer_, stored.data() + at, n);
        if (call.io.write(call.output_handle, compression_buffer_, n) < n) reporter_.fail(text::write_failed);
        spin(call);
    }
    if (call.stored_written) *call.stored_written = uint32_t(stored.size());
    if (call.output_left) *call.output_left = uint32_t(call.expanded_size - data.size());
    return 0;
}

void Engine::spin(const PressCall& call) {
    if (call.output_handle == 0 || !call.io.spin) return;
    // The position moves only when a step is drawn and is kept between calls, so the next file
    // goes on where the last one stopped.
    call.io.spin(spinner_steps[spinner_ % 4]);
    ++spinner_;
}

}  // namespace kaplore::format
