// Small text helpers the test programs share.
#pragma once
#include <filesystem>
#include <string>

namespace kaplore::testing {

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The whole host file, bytes as they are; "<missing>" when it cannot be opened, so a missing
// file never compares equal to an expected text.
std::string read_host(const std::filesystem::path& path);

}  // namespace kaplore::testing
