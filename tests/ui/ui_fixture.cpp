#include "ui/ui_fixture.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "host/cp437.hpp"

namespace kaplore::testing {

UiRun::UiRun(const std::string& keys, const char* mode, void (*adjust)(dos::MachineConfig&, const TempDir&))
    : tm(keys, adjust), run(*tm.machine, out, err), ui(*run.ui) {
    ui.init_screen(mode);
}

std::vector<std::string> UiRun::screens() const {
    std::vector<std::string> result;
    std::istringstream in(tm.screens.str());
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("--- screen ", 0) != 0) continue;
        std::string screen;
        for (int row = 0; row < dos::screen_rows && std::getline(in, line); ++row) screen += line + '\n';
        result.push_back(screen);
    }
    return result;
}

std::string region(const std::string& screen, int top, int left, int bottom, int right) {
    std::istringstream in(screen);
    std::string line, result;
    for (int row = 0; std::getline(in, line); ++row) {
        if (row < top || row > bottom) continue;
        std::size_t pos = 0;
        std::string part;
        for (int col = 0; pos < line.size(); ++col) {
            std::size_t start = pos;
            host::next_utf8(line, pos);
            if (col >= left && col <= right) part += line.substr(start, pos - start);
        }
        result += part + '\n';
    }
    return result;
}

std::string attribute_map(const dos::Video& video, int top, int left, int bottom, int right) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string map;
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col) {
            uint8_t attr = video.at(row, col).attr;
            map += hex[attr >> 4];
            map += hex[attr & 15];
            map += col < right ? " " : "\n";
        }
    }
    return map;
}

void expect_golden(const std::string& name, const std::string& actual) {
    std::string path = std::string(KAPLORE_FIXTURES) + "/ui/" + name;
    if (std::getenv("KAPLORE_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden screen " << path;
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(expected, actual) << "golden screen " << name;
}

}  // namespace kaplore::testing
