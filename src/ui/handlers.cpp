#include "ui/handlers.hpp"

#include "dos/machine.hpp"
#include "run/run.hpp"
#include "ui/ui.hpp"

namespace kaplore::ui {

void install_handlers(run::Run& run) {
    run.ui->errors().install_critical_handler();
    run.machine.keyboard().set_break_handler([&run] { break_handler(run); });
    // A signal or a time limit ends the run as a fatal error does, without waiting for Esc.
    run.machine.keyboard().set_stop_handler([&run](int code) {
        run.exit_code = int16_t(code);
        run.orderly_exit();
    });
}

void release_handlers(run::Run& run) {
    run.ui->errors().release_critical_handler();
    run.machine.keyboard().set_break_handler(nullptr);
    run.machine.keyboard().set_stop_handler(nullptr);
}

void break_handler(run::Run& run) {
    ui::Ui& ui = *run.ui;
    ui.wputs(ui::verify_window, "Do you wish to terminate installation (Y/N)?");
    if (!ui.ask_yes_no(ui::verify_window)) return;
    run.note_ending(run::Ending::ended_by_user, "Ctrl-Break");
    run.orderly_exit();
}

}  // namespace kaplore::ui
