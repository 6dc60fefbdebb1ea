// How the engine reports an error: the text goes to the caller's error callback. The callback
// may end the run by throwing; if it returns, the engine unwinds with Stopped and the press
// call gives 1.
#pragma once
#include <functional>

namespace kaplore::format {

using TextCallback = std::function<void(const char* text)>;

struct Stopped {};

class Reporter {
public:
    explicit Reporter(const TextCallback* error = nullptr) : error_(error) {}
    void bind(const TextCallback* error) { error_ = error; }
    [[noreturn]] void fail(const char* text) const {
        if (error_ && *error_) (*error_)(text);
        throw Stopped{};
    }

private:
    const TextCallback* error_;
};

// The engine's own texts, exactly as the user sees them.
namespace text {
inline constexpr const char* bad_table = "Bad table";
inline constexpr const char* make_table = "internal error make_table";
inline constexpr const char* corrupt_input = "Corrupt input file: raw_in_more";
inline constexpr const char* eof_twice = "raw_in_more: attempted to return EOF twice";
inline constexpr const char* already_open = "internal error: raw_in is already open";
inline constexpr const char* bad_bias = "Out-of-range bias parameter to press()";
inline constexpr const char* not_set_up = "Function press() called w/o proper initilization";
inline constexpr const char* bad_input = "Invalid input handle/function argument";
inline constexpr const char* bad_output = "Invalid output handle/function argument";
inline constexpr const char* bad_mode = "Unrecgonized parameter passed to press()";
inline constexpr const char* write_failed = "Can't write output data during decompression phase";
}  // namespace text

}  // namespace kaplore::format
