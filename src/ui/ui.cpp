/*
 * Ties the critical-error handler to the lifetime of the Ui and reaches video through the run's
 * machine.
 */
#include "ui/ui.hpp"

#include "dos/machine.hpp"
#include "run/run.hpp"

namespace kaplore::ui {

Ui::Ui(run::Run& run) : run_(run) { install_critical_handler(); }

Ui::~Ui() { release_critical_handler(); }

dos::Video& Ui::video() { return run_.machine.video(); }

void Ui::beep() { run_.machine.video().bell(); }

}  // namespace kaplore::ui
