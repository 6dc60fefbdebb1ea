// The run's assembly: every subsystem made, then the hooks through which a lower floor reaches
// a higher one filled in (installer/wiring.cpp).

#include "run/run.hpp"

#include <ostream>

#include "builtins/builtins_functions.hpp"
#include "dos/machine.hpp"
#include "install/drive_table.hpp"
#include "install/engine.hpp"
#include "install/fileutil.hpp"
#include "install/tracked_allocation.hpp"
#include "installer/wiring.hpp"
#include "mem/allocator.hpp"
#include "format/press.hpp"
#include "script/context.hpp"
#include "script/interpreter.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "statements/disk_block.hpp"
#include "sysfiles/state.hpp"
#include "ui/ui.hpp"
#include "vars/state.hpp"

namespace kaplore::run {

Run::Run(dos::Machine& machine_, std::ostream& out_, std::ostream& err_) : machine(machine_), out(out_), err(err_) {
    mem = std::make_unique<mem::Allocator>(*this);
    ui = std::make_unique<ui::Ui>(*this);
    files = std::make_unique<install::FileUtil>();
    reader = std::make_unique<script::Reader>(*this);
    tokens = std::make_unique<script::Tokenizer>(*this);
    interp = std::make_unique<script::Interpreter>(*this);
    ctx = std::make_unique<script::ScriptContext>();
    vars = std::make_unique<vars::VarState>();
    builtins = std::make_unique<builtins::BuiltinState>();
    // A call that lacks its callbacks prints and ends the run, as a fatal error does.
    press = std::make_unique<format::Engine>(std::make_unique<install::TrackedAllocation>(*mem), out,
                                             [](const char* text) { Run::exit_now(1, Outcome{Ending::error, one_line(text)}); });
    sysfiles = std::make_unique<sysfiles::SysFiles>();
    drive_table = std::make_unique<install::DriveTable>(*this);
    // Last: the hooks point into every subsystem made above.
    installer::wire(*this);
}

Run::~Run() = default;

}  // namespace kaplore::run
