// A run on a headless test machine with the screen set up, and golden-screen helpers.
#pragma once
#include <sstream>
#include <string>
#include <vector>

#include "run/run.hpp"
#include "support/machine_fixture.hpp"
#include "ui/ui.hpp"

namespace kaplore::testing {

struct UiRun {
    // `keys`: a headless key script; `mode`: the display word given to init_screen.
    explicit UiRun(const std::string& keys = "", const char* mode = nullptr,
                   void (*adjust)(dos::MachineConfig&, const TempDir&) = nullptr);

    TestMachine tm;
    std::ostringstream out, err;
    run::Run run;
    ui::Ui& ui;

    dos::Video& video() { return tm.machine->video(); }
    // Every screen the front end wrote at a keyboard wait, 25 lines each.
    std::vector<std::string> screens() const;
    // The screen now.
    std::string screen() const { return tm.screen(); }
    std::string row(int number) const { return tm.row(number); }
    uint32_t bells() { return video().bells(); }
};

// Rows top..bottom, columns left..right of a screen text (UTF-8), one line each.
std::string region(const std::string& screen, int top, int left, int bottom, int right);

// The attributes of rows top..bottom, columns left..right, two hex digits a cell.
std::string attribute_map(const dos::Video& video, int top, int left, int bottom, int right);

// Compares `actual` with tests/fixtures/ui/<name>; with KAPLORE_UPDATE_GOLDEN set, writes it.
void expect_golden(const std::string& name, const std::string& actual);

// Runs `f`, expecting the run to end (RunEnded); returns its exit code.
template <class F>
int expect_run_end(F&& f) {
    try {
        f();
    } catch (const run::RunEnded& end) {
        return end.exit_code;
    }
    return -1000;
}

}  // namespace kaplore::testing
