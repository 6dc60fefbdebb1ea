// Text from files (member names, labels) and from the command line made safe for a terminal:
// control bytes (C0, DEL, the C1 range) and bytes that are not UTF-8 are shown as \xNN, so no
// escape sequence reaches the user's terminal.
#pragma once
#include <string>
#include <string_view>

namespace kaplib {

std::string printable(std::string_view text);

}  // namespace kaplib
