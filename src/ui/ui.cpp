#include "ui/ui.hpp"

#include "run/run.hpp"

namespace kaplore::ui {

Ui::Ui(run::Run& run)
    : screen_(run.machine),
      windows_(run, screen_, prompts_),
      prompts_(run, screen_, windows_),
      editor_(screen_, windows_, prompts_),
      menus_(run, screen_, windows_, prompts_),
      errors_(run) {}

void Ui::init_screen(const char* mode_argument) { windows_.create_standard_windows(screen_.init(mode_argument)); }

void Ui::wputs(int handle, const char* format, ...) {
    va_list args;
    va_start(args, format);
    windows_.vwputs(handle, format, args);
    va_end(args);
}

}  // namespace kaplore::ui
