// The host's own input files (machine profiles, emulator configurations, key files, answers
// files) read with bounds: a device, a FIFO or a file of gigabytes is refused before a byte of
// it is read, and TOML text nested past what any real file needs is refused before the TOML
// parser, whose recursion has no bound of its own for dotted keys, sees it.
#pragma once
#include <cstddef>
#include <string>

namespace kaplore::host {

constexpr std::size_t text_file_limit = std::size_t(4) << 20;  // 4 MB: far past any real file
constexpr int toml_depth_limit = 64;                           // dotted parts of a key, nesting of values

// The whole of the regular file `path`. Throws OptionError naming `what` (an option such as
// "--machine") and the path when it cannot be opened, is not a regular file or is larger than
// `limit` bytes. Opening does not wait on a FIFO.
std::string read_bounded_text_file(const std::string& path, const std::string& what,
                                   std::size_t limit = text_file_limit);

// Throws OptionError ("SOURCE:LINE: ...") when a key of the TOML `text` has more than
// `limit` dotted parts, or its arrays, inline tables and table headers nest deeper than
// `limit`. Quoted strings and comments are passed over as TOML reads them.
void check_toml_depth(const std::string& text, const std::string& source, int limit = toml_depth_limit);

}  // namespace kaplore::host
