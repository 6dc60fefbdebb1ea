// Question scripts run in-process: a project block, then the body; the screens the run
// waited on, the selections, and golden screens under tests/fixtures/questions.
#pragma once
#include <string>
#include <vector>

#include "support/script_run.hpp"

namespace kaplore::testing {

// A project block with output drive C:, subdirectory \DEMO\ and the default groups given.
std::string project_with_groups(const std::string& groups);

struct QuestionRun : ScriptRun {
    explicit QuestionRun(const std::string& body, const std::string& keys = "ESC",
                         void (*adjust)(dos::MachineConfig&, const TempDir&) = nullptr,
                         const std::string& project = minimal_project)
        : ScriptRun(project + body, keys, adjust) {}

    // Every screen written at a keyboard wait, 25 lines each.
    std::vector<std::string> screens() const;
    // The group letters as selected ("" when none), the option numbers newest first.
    std::string groups() const;
    std::vector<int> options() const;
};

// Rows top..bottom, columns left..right of a screen text, one line each.
std::string region(const std::string& screen, int top, int left, int bottom, int right);
// Compares with tests/fixtures/questions/<name>; KAPLORE_UPDATE_GOLDEN set writes it instead.
void expect_golden(const std::string& name, const std::string& actual);

}  // namespace kaplore::testing
