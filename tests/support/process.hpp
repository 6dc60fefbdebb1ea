// Running host commands from tests: quoting for /bin/sh and capturing a command's output.
#pragma once
#include <string>

namespace kaplore::testing {

// `text` as one /bin/sh word.
std::string shell_quoted(const std::string& text);
// What `command` writes to its standard output.
std::string run_output(const std::string& command);

}  // namespace kaplore::testing
