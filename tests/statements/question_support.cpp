/*
 * Turns what a run leaves behind, its transcript and the selections in its context, into plain
 * strings and vectors that tests can compare. It also builds the project text that selects groups
 * in advance. The accessors only read, so they may be called repeatedly.
 */
#include "question_support.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <gtest/gtest.h>

#include "script/context.hpp"
#include "support/screens.hpp"

namespace kaplore::testing {

std::string project_with_groups(const std::string& groups) {
    return "@DEFINEPROJECT\n@NAME = \"Demo\"\n@VERSION = \"1.0\"\n@OUTDRIVE = C\n@SUBDIR = \"\\\\DEMO\"\n"
           "@GROUP = \"" +
           groups + "\"\n@ENDPROJECT\n";
}

std::vector<std::string> QuestionRun::screens() const { return transcript_screens(transcript()); }

// With nothing selected the group text is null, and a std::string must not be built from a null
// pointer.
std::string QuestionRun::groups() const { return run->ctx->groups ? run->ctx->groups.get() : ""; }

std::vector<int> QuestionRun::options() const {
    std::vector<int> numbers;
    for (auto* node = run->ctx->options.get(); node; node = node->next.get()) numbers.push_back(node->number);
    return numbers;
}

std::string region(const std::string& screen, int top, int left, int bottom, int right) {
    return screen_region(screen, top, left, bottom, right);
}

void expect_golden(const std::string& name, const std::string& actual) {
    expect_golden_file(std::string(KAPLORE_FIXTURES) + "/questions/" + name, actual);
}

}  // namespace kaplore::testing
