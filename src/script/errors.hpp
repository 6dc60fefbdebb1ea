// The reports that end the run on a script error: the message goes into the error window,
// the user presses Esc, and the run ends through the orderly exit. None of them returns.
#pragma once
#include <string>

namespace kaplore::run {
class Run;
}

namespace kaplore::script {

#define KAPLORE_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

// The formatted message alone.
[[noreturn]] void fatal_error(run::Run& run, const char* format, ...) KAPLORE_PRINTF(2, 3);
// "Line: N Syntax Error: " + newline + the item in quotes + " was not expected".
[[noreturn]] void syntax_unexpected(run::Run& run, const char* format, ...) KAPLORE_PRINTF(2, 3);
// "Line: N Syntax Error: " + newline + the item in quotes + " expected but not found".
[[noreturn]] void syntax_expected(run::Run& run, const char* format, ...) KAPLORE_PRINTF(2, 3);

// "Line: N Syntax Error: " + newline + the formatted message.
[[noreturn]] void syntax_error(run::Run& run, const char* format, ...) KAPLORE_PRINTF(2, 3);

// The texts the three reports compose (whole, never cut), for callers and tests.
std::string compose_syntax_unexpected(unsigned long line, const std::string& item);
std::string compose_syntax_expected(unsigned long line, const std::string& item);

// Shows a composed text in the error window, waits for Esc and ends the run.
[[noreturn]] void report_and_exit(run::Run& run, const std::string& text);

// printf into a std::string, never cut.
std::string format_text(const char* format, ...) KAPLORE_PRINTF(1, 2);

}  // namespace kaplore::script
