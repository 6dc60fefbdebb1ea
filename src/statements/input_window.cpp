#include "statements/input_window.hpp"

#include <algorithm>

#include "run/answers.hpp"
#include "run/run.hpp"
#include "script/interpreter.hpp"
#include "ui/ui.hpp"
#include "vars/variable.hpp"

namespace kaplore::statements {

using namespace kaplore::script;  // the language core the statements drive

std::string question_key(const std::string& prefix, const vars::Variable& var) {
    std::string name = var.name.c_str();
    if (!name.empty() && name[0] == '@') name.erase(0, 1);
    return prefix + name;
}

void refuse_answer(run::Run& run, const std::string& key, const std::string& answer, const std::string& why) {
    run.note_ending(run::Ending::error, "the answers file's " + key + " = \"" + answer + "\" cannot be taken: " + why);
    run.orderly_exit();
}

void ask_in_input_window(run::Run& run, std::string_view prompt, std::string& buffer, int max_length, int cls,
                         const std::string& key) {
    if (run.answers && !key.empty()) {
        if (auto preset = run.answers->text(key, buffer)) {
            buffer = preset->substr(0, std::size_t(std::max(max_length, 0)));
            run.answers->answered(key, buffer);
            return;
        }
    }
    ui::Ui& u = *run.ui;
    const Interpreter& interp = *run.interp;
    const bool local = interp.window_row != 0 || interp.window_col != 0;
    ui::Windows& windows = u.windows();
    int saved_row = windows.window_anchor_row(ui::input_window);
    int saved_col = windows.window_anchor_col(ui::input_window);
    if (local) {
        windows.set_window_anchor(ui::input_window, interp.window_row, interp.window_col);
    } else {
        ui::CursorPos at = u.screen().get_cursor();
        windows.set_window_anchor(ui::input_window, at.row, at.col);
    }
    int ended_by = u.editor().input_window_prompt(prompt, buffer, max_length, cls);
    if (local) windows.set_window_anchor(ui::input_window, saved_row, saved_col);
    if (ended_by == 27) u.execution_terminated();
    if (run.answers && !key.empty()) run.answers->answered(key, buffer);
}

}  // namespace kaplore::statements
