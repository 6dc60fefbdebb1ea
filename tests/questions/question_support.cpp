/*
 * Supports tests of the installer's questions: it builds a project block, reads a finished run's
 * screens and answers, and compares text with golden files. screens() cuts the transcript into
 * whole screens, region() can cut a rectangle out of one, and expect_golden() checks the resulting
 * text. The groups and options are read from the run's script context, not from the screen.
 */
#include "question_support.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "host/cp437.hpp"
#include "script/context.hpp"

namespace kaplore::testing {

std::string project_with_groups(const std::string& groups) {
    return "@DEFINEPROJECT\n@NAME = \"Demo\"\n@VERSION = \"1.0\"\n@OUTDRIVE = C\n@SUBDIR = \"\\\\DEMO\"\n"
           "@GROUP = \"" + groups + "\"\n@ENDPROJECT\n";
}

// The rows after a marker are consumed with it, so they are not searched for markers themselves. A
// transcript that ends early gives a shorter last screen.
std::vector<std::string> QuestionRun::screens() const {
    std::vector<std::string> result;
    std::istringstream in(transcript());
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("--- screen ", 0) != 0) continue;
        std::string screen;
        for (int row = 0; row < dos::screen_rows && std::getline(in, line); ++row) screen += line + '\n';
        result.push_back(screen);
    }
    return result;
}

std::string QuestionRun::groups() const { return run->ctx->groups ? run->ctx->groups : ""; }

std::vector<int> QuestionRun::options() const {
    std::vector<int> numbers;
    for (auto* node = run->ctx->options; node; node = node->next) numbers.push_back(node->number);
    return numbers;
}

// All four bounds are zero-based and inclusive. Columns count characters, not bytes, so a
// line-drawing character of three UTF-8 bytes takes one column; a row shorter than left gives an
// empty line.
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

void expect_golden(const std::string& name, const std::string& actual) {
    std::string path = std::string(KAPLORE_FIXTURES) + "/questions/" + name;
    // With this variable set the golden file is rewritten and nothing is compared, so such a run
    // proves nothing about the screen.
    if (std::getenv("KAPLORE_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    // ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(in) << "missing golden screen " << path;
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(expected, actual) << "golden screen " << name;
}

}  // namespace kaplore::testing
