#include "statements/input_window.hpp"

#include "run/run.hpp"
#include "script/interpreter.hpp"
#include "ui/ui.hpp"

namespace kaplore::script {

void ask_in_input_window(run::Run& run, std::string_view prompt, std::string& buffer, int max_length, int cls) {
    ui::Ui& u = *run.ui;
    const Interpreter& interp = *run.interp;
    const bool local = interp.window_row != 0 || interp.window_col != 0;
    int saved_row = u.window_anchor_row(ui::input_window), saved_col = u.window_anchor_col(ui::input_window);
    if (local) {
        u.set_window_anchor(ui::input_window, interp.window_row, interp.window_col);
    } else {
        ui::CursorPos at = u.get_cursor();
        u.set_window_anchor(ui::input_window, at.row, at.col);
    }
    int key = u.input_window_prompt(prompt, buffer, max_length, cls);
    if (local) u.set_window_anchor(ui::input_window, saved_row, saved_col);
    if (key == 27) u.execution_terminated();
}

}  // namespace kaplore::script
