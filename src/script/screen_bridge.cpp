/*
 * Shows script errors and disk errors to the user, and saves and restores the display around other
 * work. The functions reach the window layer through run.ui, while the last report is kept in the
 * interpreter. A saved screen goes on the window layer's stack and its cursor and attribute to the
 * caller, so each save needs one restore, in reverse order.
 */
#include "script/screen_bridge.hpp"

#include <ostream>

#include "run/run.hpp"
#include "script/errors.hpp"
#include "script/interpreter.hpp"
#include "ui/ui.hpp"

namespace kaplore::script {

void show_error_window(run::Run& run, const std::string& text) {
    // Recorded before the screen is checked, so the report is kept even when the text goes to the
    // error stream.
    if (run.interp) run.interp->last_report = text;
    auto& ui = *run.ui;
    if (!ui.screen_ready()) {
        run.err << "\n" << text << "\n" << std::flush;
        return;
    }
    ui.windows().clear_window(ui::error_window);
    ui.wputs_text(ui::error_window, text);
    ui.wait_for_esc(ui::error_window);
}

const std::string& last_report(run::Run& run) {
    // Static, because the function returns a reference that must outlive the call.
    static const std::string none;
    return run.interp ? run.interp->last_report : none;
}

void script_read_error(run::Run& run) {
    auto& ui = *run.ui;
    uint16_t flags = 0;
    const char* problem = ui.dosprob(&flags);
    ui.windows().clear_window(ui::verify_error_window);
    if (problem && *problem) ui.wputs_text(ui::verify_error_window, problem);
    ui.wputs_text(ui::verify_error_window, "Unable to access disk drive.");
    ui.wputs(ui::verify_error_window, nullptr);
    ui.wputs_text(ui::verify_error_window, "If you have removed or replaced the disk in this drive");
    ui.wputs_text(ui::verify_error_window, "when this operation was started, then please replace it.");
    ui.wputs_text(ui::verify_error_window, "Also, please make sure the disk drive door is shut.");
    ui.wputs(ui::verify_error_window, nullptr);
    ui.retry_or_abort(ui::verify_error_window);
}

ScreenLook save_screen(run::Run& run) {
    auto& ui = *run.ui;
    // Rows 0 to 24 and columns 0 to 79 cover the full 25 by 80 text screen.
    if (ui.windows().scr_push(0, 0, 24, 79) == 0) fatal_error(run, "%s", ui.windows().last_screen_error());
    auto cursor = ui.screen().get_cursor();
    return {cursor.row, cursor.col, ui.screen().get_text_attr()};
}

void restore_screen(run::Run& run, const ScreenLook& look) {
    auto& ui = *run.ui;
    ui.windows().scr_pop();
    ui.screen().set_text_attr(look.attr);
    ui.screen().set_cursor(look.row, look.col);
}

}  // namespace kaplore::script
