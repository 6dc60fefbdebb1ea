// Every example of the authors' guides fenced as ```kaplore runs headless without a syntax
// error or an error window. An example that does not start with its own project block runs
// after the guide's first example, the project block every fragment assumes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/machine_fixture.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace kaplore {
namespace {

namespace fs = std::filesystem;
using testing::shell_quoted;

// Takes the fenced examples out of two guides, makes each a complete script, runs the built
// program on it as a child process and judges the run by the transcript it leaves. The first
// example of the first document doubles as the head put before every fragment, so the order of the
// document names matters. Each run has a temporary directory of its own, so no example meets the
// files of another.
std::string contents(const fs::path& path) { return testing::read_host(path); }

struct Example {
    std::string document;
    int line = 0;
    std::string text;
};

std::vector<Example> kaplore_examples(const fs::path& document) {
    std::vector<Example> examples;
    std::istringstream in(contents(document));
    std::string line;
    // Points into the vector while an example is being read. It stays valid because push_back runs
    // only when it is null, after the closing fence.
    Example* open = nullptr;
    for (int number = 1; std::getline(in, line); ++number) {
        if (open) {
            if (line.rfind("```", 0) == 0)
                open = nullptr;
            else
                open->text += line + "\n";
        } else if (line == "```kaplore") {
            examples.push_back({document.filename().string(), number + 1, ""});
            open = &examples.back();
        }
    }
    return examples;
}

bool starts_with_project(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r\n");
    // The word is 14 characters long. Blank text has to be sorted out first, since compare throws
    // when its start is npos.
    return first != std::string::npos && text.compare(first, 14, "@DEFINEPROJECT") == 0;
}

// Runs a script from C:\ of a fresh machine, answering every wait with Enter; returns the transcript.
std::string run_script(const std::string& script, const testing::TempDir& dir) {
    const char* kaplore = std::getenv("KAPLORE_BIN");
    fs::path c = dir.subdir("c");
    std::ofstream(c / "KAPLORE.DAT", std::ios::binary) << script;
    std::string keys;
    for (int i = 0; i < 40; ++i) keys += "ENTER ";
    fs::path screens = dir.path() / "screens.txt";
    std::string command = shell_quoted(kaplore) + " --drive C=" + shell_quoted(c.string()) +
                          " --program 'C:\\KAPLORE.EXE' --keys " + shell_quoted(keys) + " --screens " +
                          shell_quoted(screens.string()) + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    // Any exit code passes here; whether the example ran well is read from the transcript.
    EXPECT_TRUE(WIFEXITED(status));
    return contents(screens);
}

TEST(GuideExamples, EveryKaploreExampleRunsWithoutAnError) {
    if (!std::getenv("KAPLORE_BIN")) GTEST_SKIP() << "run under ctest";
    const fs::path docs = KAPLORE_SOURCE_DIR "/docs";
    std::vector<Example> examples;
    for (const char* name : {"script.md", "distribution.md"}) {
        auto found = kaplore_examples(docs / name);
        EXPECT_GE(found.size(), 1u) << name;
        examples.insert(examples.end(), found.begin(), found.end());
    }
    ASSERT_FALSE(examples.empty());
    const std::string project = examples.front().text;
    ASSERT_TRUE(starts_with_project(project));
    for (const auto& example : examples) {
        testing::TempDir dir;
        // An example with its own project block runs alone, as the prefix would give it a second
        // one.
        std::string script = starts_with_project(example.text) ? example.text : project + example.text;
        std::string transcript = run_script(script, dir);
        std::string where = example.document + ", the example at line " + std::to_string(example.line);
        // The two searches below also succeed on an empty transcript, so this one first makes sure
        // that a screen was drawn.
        EXPECT_NE(transcript.find("--- screen 1 ---"), std::string::npos) << where << ": no screen";
        EXPECT_EQ(transcript.find("Syntax Error"), std::string::npos) << where << ":\n" << transcript;
        EXPECT_EQ(transcript.find("═ ERROR ═"), std::string::npos) << where << ":\n" << transcript;
    }
}

}  // namespace
}  // namespace kaplore
