/*
 * Each check returns the tail of a message, empty when there is no problem; join_host_path() puts
 * the subject in front and throws before building anything.
 */
#include "dos/host_path.hpp"

namespace kaplore::dos {

std::string host_path_problem(std::string_view text) {
    auto nul = text.find('\0');
    if (nul == std::string_view::npos) return {};
    // Counted from one: a NUL at index 3 is reported as byte 4.
    return "holds a NUL byte (at byte " + std::to_string(nul + 1) + "), which no host path can";
}

std::string host_name_problem(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return "is no name of a file";
    if (name.find('/') != std::string_view::npos) return "holds a '/'";
    return host_path_problem(name);
}

std::string shown_host_text(std::string_view text) {
    std::string out;
    for (char c : text) out += c == '\0' ? std::string("\\0") : std::string(1, c);
    return out;
}

std::string join_host_path(std::string_view dir, std::string_view name) {
    if (auto problem = host_path_problem(dir); !problem.empty()) throw UnsafeHostPath("the host directory " + problem);
    if (auto problem = host_name_problem(name); !problem.empty()) throw UnsafeHostPath("a host name " + problem);
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path = dir;
    // "/" and "A" give "/A", not "//A"; an empty `dir` gives "/A" as well, a path from the host's
    // root.
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

}  // namespace kaplore::dos
