// Reading PNG pictures back in tests, to check what the screenshots hold.
#pragma once
#include <filesystem>
#include <optional>

#include "host/screenshot.hpp"

namespace kaplore::testing {

// The picture as 8-bit RGB, or nothing when the file is missing or not a PNG.
std::optional<host::Image> read_png(const std::filesystem::path& path);

}  // namespace kaplore::testing
