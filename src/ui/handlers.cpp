#include "ui/handlers.hpp"

#include "dos/machine.hpp"
#include "run/run.hpp"
#include "ui/ui.hpp"

namespace kaplore::ui {

void install_handlers(run::Run& run) {
    run.ui->install_critical_handler();
    run.machine.keyboard().set_break_handler([&run] { break_handler(run); });
}

void release_handlers(run::Run& run) {
    run.ui->release_critical_handler();
    run.machine.keyboard().set_break_handler(nullptr);
}

void break_handler(run::Run& run) {
    ui::Ui& ui = *run.ui;
    ui.wputs(ui::verify_window, "Do you wish to terminate installation (Y/N)?");
    if (ui.ask_yes_no(ui::verify_window)) run.orderly_exit();
}

}  // namespace kaplore::ui
