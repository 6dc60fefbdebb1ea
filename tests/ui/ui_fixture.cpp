/*
 * Builds a run on a test machine and turns its screen into text that tests can compare. The
 * constructor makes the machine first, hands it to the run and sets up the screen last, so a test
 * starts with a display it can draw on.
 */
#include "ui/ui_fixture.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "support/screens.hpp"

namespace kaplore::testing {

UiRun::UiRun(const std::string& keys, const char* mode, void (*adjust)(dos::MachineConfig&, const TempDir&))
    : tm(keys, adjust), run(*tm.machine, out, err), ui(*run.ui) {
    ui.init_screen(mode);
}

std::vector<std::string> UiRun::screens() const { return transcript_screens(tm.screens.str()); }

std::string region(const std::string& screen, int top, int left, int bottom, int right) {
    return screen_region(screen, top, left, bottom, right);
}

std::string attribute_map(const dos::Video& video, int top, int left, int bottom, int right) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string map;
    for (int row = top; row <= bottom; ++row) {
        for (int col = left; col <= right; ++col) {
            uint8_t attr = video.at(row, col).attr;
            // The high four bits come first, so 0x2F gives "2F"; the last column gets a line feed
            // instead of a blank.
            map += hex[attr >> 4];
            map += hex[attr & 15];
            map += col < right ? " " : "\n";
        }
    }
    return map;
}

void expect_golden(const std::string& name, const std::string& actual) {
    expect_golden_file(std::string(KAPLORE_FIXTURES) + "/ui/" + name, actual);
}

}  // namespace kaplore::testing
