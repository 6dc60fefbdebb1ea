// Path tools on DOS path texts: splitting, completing relative paths, wildcard target names.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kaplore::run {
class Run;
}

namespace kaplore::install {

constexpr std::size_t dos_path_max = 150;

// Splits a DOS path. Drive: the letter alone or "". Directory: "" or the directory with a
// leading and a trailing backslash. Base: the name (a final '.' dropped when the name has two
// characters or more). Extension: without its period. Any output may be null.
void split_path(std::string_view path, std::string* drive, std::string* directory, std::string* base,
                std::string* extension);

// 1 when the text holds '*' or '?'.
int has_wildcards(std::string_view text);

// The target name that `pattern` gives for the file `name`, as DOS COPY forms a wildcard
// target: the pattern's directory part, then its name part with '*' and '?' filled in from
// the file part of `name`. `name` is replaced and returned.
std::string& expand_wild(std::string_view pattern, std::string& name);

// A copy without the trailing backslash (a lone backslash stays).
std::string trim_dir(std::string_view directory);

// Copies at most size - 1 characters and always ends the copy; returns the length copied.
std::size_t copy_text(char* destination, std::string_view source, std::size_t size);
std::size_t copy_text(std::string& destination, std::string_view source, std::size_t size);

// Completes `path` (slashes already turned) against the directory `base`: leading ".\" and
// "..\" components, a final "." or "..", a leading '\' keeping only the base's drive. False
// when a dot component is illegal (three periods, or a name starting with a period).
bool complete_relative(std::string_view path, std::string_view base, std::string& result);

// Rewrites `path` in place as an absolute DOS path against `base` (or, for "X:NAME", against
// drive X's current directory) and returns its length; at most size - 1 characters are kept.
// An illegal dot component ends the run with a fatal error.
int make_rel_abs(run::Run& run, std::string& path, std::size_t size, std::string_view base);

}  // namespace kaplore::install
