/*
 * Turns the headless front end's transcript into single screens, cuts rectangles out of them and
 * compares text with stored files. Screens are plain text with one line per row.
 */
#include "support/screens.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "dos/video.hpp"
#include "host/cp437.hpp"

namespace kaplore::testing {

std::vector<std::string> transcript_screens(const std::string& transcript) {
    std::vector<std::string> result;
    std::istringstream in(transcript);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("--- screen ", 0) != 0) continue;
        std::string screen;
        // Rows are taken by count, so a row that looks like a heading is still part of its screen.
        for (int row = 0; row < dos::screen_rows && std::getline(in, line); ++row) screen += line + '\n';
        result.push_back(screen);
    }
    return result;
}

std::string screen_region(const std::string& screen, int top, int left, int bottom, int right) {
    std::istringstream in(screen);
    std::string line, result;
    for (int row = 0; std::getline(in, line); ++row) {
        if (row < top || row > bottom) continue;
        std::size_t pos = 0;
        std::string part;
        for (int col = 0; pos < line.size(); ++col) {
            std::size_t start = pos;
            // Moves pos past one character, so columns count characters and not bytes.
            host::next_utf8(line, pos);
            if (col >= left && col <= right) part += line.substr(start, pos - start);
        }
        result += part + '\n';
    }
    return result;
}

void expect_golden_file(const std::string& path, const std::string& actual) {
    if (std::getenv("KAPLORE_UPDATE_GOLDEN")) {
        // Update mode writes the file and returns without comparing.
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // A failed ASSERT leaves this function only; the calling test carries on.
    ASSERT_TRUE(in) << "missing golden screen " << path;
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(expected, actual) << "golden screen " << path;
}

}  // namespace kaplore::testing
