// Text that becomes a host path. The host takes every byte in a path but NUL: a NUL would end
// the path early at the system call while the text around it (a "/../..", say) still counts
// wherever the path is read whole, so a path holding one points somewhere other than it says.
// Every host path made from a file, the command line or a DOS name is checked here.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace kaplore::dos {

// Why `text` cannot be a host path, or empty when it can.
std::string host_path_problem(std::string_view text);
// Why `name` cannot be one entry of a host directory (empty, ".", "..", or holding a '/' or a
// byte the host refuses), or empty when it can.
std::string host_name_problem(std::string_view name);

// `text` as a message quotes it, a NUL shown as \0 (which would cut the message short).
std::string shown_host_text(std::string_view text);

// A path or name the host cannot take, refused before it reaches the host.
struct UnsafeHostPath : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// `dir` and one entry name in it joined with '/'; throws UnsafeHostPath when either fails its check.
std::string join_host_path(std::string_view dir, std::string_view name);

}  // namespace kaplore::dos
