// The run's assembly: every subsystem made, and the hooks through which a lower floor reaches
// a higher one filled in, the run's exit hooks among them.

#include "run/run.hpp"

#include <ostream>

#include "builtins/builtins_functions.hpp"
#include "dos/machine.hpp"
#include "install/drive_table.hpp"
#include "install/engine.hpp"
#include "install/fileutil.hpp"
#include "install/tracked_allocation.hpp"
#include "installer/open_data.hpp"
#include "mem/allocator.hpp"
#include "format/press.hpp"
#include "script/context.hpp"
#include "script/interpreter.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "statements/disk_block.hpp"
#include "statements/group_blocks.hpp"
#include "statements/input_blocks.hpp"
#include "statements/questions.hpp"
#include "statements/sysblocks.hpp"
#include "statements/verbs.hpp"
#include "sysfiles/state.hpp"
#include "ui/ui.hpp"
#include "vars/state.hpp"

namespace kaplore::run {

namespace {

// The language core's hooks that the engines' floor and the top floor answer.
void connect_core(Run& run) {
    run.reader->open_data = [&run](script::ScriptContext& ctx, const char* path) { return open_data(run, ctx, path); };
    run.interp->seek_script = [](Run& r, int fd, int32_t offset) {
        install::s_seek(r, fd, offset, 0, "The KAPLORE script");
    };
    run.interp->drives = run.drive_table.get();
}

// What an orderly exit does on the floors above the run's own: the screen restored first, then
// the engine shut down once (its release may still print). A key for the early messages is the
// window layer's once the screen is up.
void add_exit_hooks(Run& run) {
    run.exit_hooks.push_back([&run] {
        if (run.ui) run.ui->screen_exit();
    });
    run.exit_hooks.push_back([&run, shut_down = false]() mutable {
        if (!run.press || shut_down) return;
        shut_down = true;
        format::PressCall release;
        release.mode = format::mode::release;
        run.press->press(release);
    });
    run.read_screen_key = [&run] {
        if (!run.ui || !run.ui->screen_ready()) return false;
        run.ui->get_key();
        return true;
    };
}

}  // namespace

Run::Run(dos::Machine& machine_, std::ostream& out_, std::ostream& err_) : machine(machine_), out(out_), err(err_) {
    mem = std::make_unique<mem::Allocator>(*this);
    ui = std::make_unique<ui::Ui>(*this);
    files = std::make_unique<install::FileUtil>();
    reader = std::make_unique<script::Reader>(*this);
    tokens = std::make_unique<script::Tokenizer>(*this);
    interp = std::make_unique<script::Interpreter>(*this);
    script::install_verbs(*this);
    script::install_input_blocks(*this);
    script::install_disk_block(*this);
    script::install_sysblocks(*this);
    script::install_group_blocks(*this);
    ctx = std::make_unique<script::ScriptContext>();
    vars = std::make_unique<vars::VarState>();
    builtins = std::make_unique<vars::BuiltinState>();
    // A call that lacks its callbacks prints and ends the run, as a fatal error does.
    press = std::make_unique<format::Engine>(std::make_unique<install::TrackedAllocation>(*mem), out,
                                             [](const char* text) { Run::exit_now(1, Outcome{Ending::error, one_line(text)}); });
    sysfiles = std::make_unique<sysfiles::SysFiles>();
    drive_table = std::make_unique<install::DriveTable>(*this);
    script::install_questions(*this);
    connect_core(*this);
    add_exit_hooks(*this);
}

Run::~Run() = default;

}  // namespace kaplore::run
