/*
 * Reads a whole host file into a string, in binary mode so that CR/LF and Ctrl-Z arrive unchanged.
 */
#include "support/text.hpp"

#include <fstream>
#include <iterator>

namespace kaplore::testing {

std::string read_host(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace kaplore::testing
