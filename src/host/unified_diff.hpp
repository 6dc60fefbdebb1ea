// A unified diff of two texts, line by line, as diff -u prints it: "---" and "+++" headers,
// then hunks of changes with `context` lines around them. Empty when the texts are equal.
#pragma once
#include <string>
#include <vector>

namespace kaplore::host {

// The lines of a text; a CR before a line feed belongs to the line end.
std::vector<std::string> text_lines(const std::string& text);

std::string unified_diff(const std::string& before, const std::string& after, const std::string& before_name,
                         const std::string& after_name, int context = 3);

}  // namespace kaplore::host
