#include "script/errors.hpp"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "run/run.hpp"
#include "script/reader.hpp"
#include "script/screen_bridge.hpp"

namespace kaplore::script {

namespace {

// Formats twice: the first pass only measures, the second writes. The measuring pass uses a copy
// because vsnprintf uses up the argument list it is given. "ab%d" with 7 needs 3 characters, so
// the buffer has 4 with the terminator. An empty result or a formatting error gives an empty
// string.
std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0) return {};
    std::vector<char> buffer(std::size_t(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), std::size_t(needed));
}

std::string prefix(unsigned long line) { return format_text("Line: %lu Syntax Error: ", line); }

unsigned long current_line(run::Run& run) { return run.reader ? run.reader->line_number : 0; }

}  // namespace

std::string format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

std::string compose_syntax_unexpected(unsigned long line, const std::string& item) {
    return prefix(line) + "\n\"" + item + "\" was not expected";
}

std::string compose_syntax_expected(unsigned long line, const std::string& item) {
    return prefix(line) + "\n\"" + item + "\" expected but not found";
}

void report_and_exit(run::Run& run, const std::string& text) {
    run.note_ending(run::Ending::error, text);
    show_error_window(run, text);
    run.orderly_exit();
}

void fatal_error(run::Run& run, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);
    report_and_exit(run, message);
}

void syntax_unexpected(run::Run& run, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);
    report_and_exit(run, compose_syntax_unexpected(current_line(run), message));
}

void syntax_error(run::Run& run, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);
    report_and_exit(run, prefix(current_line(run)) + "\n" + message);
}

void syntax_expected(run::Run& run, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);
    report_and_exit(run, compose_syntax_expected(current_line(run), message));
}

}  // namespace kaplore::script
