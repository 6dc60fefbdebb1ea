/*
 * Assembles the subsystems of one run and defines how it ends. Each exit throws RunEnded, so the
 * stack unwinds to the entry function, which returns the code. An orderly exit first restores the
 * screen and releases the compression engine; a fatal one skips both.
 */
#include "run/run.hpp"

#include <ostream>

#include "install/drive_table.hpp"
#include "install/engine.hpp"
#include "install/fileutil.hpp"
#include "mem/allocator.hpp"
#include "script/context.hpp"
#include "script/disk_block.hpp"
#include "script/group_blocks.hpp"
#include "script/input_blocks.hpp"
#include "script/interpreter.hpp"
#include "script/questions.hpp"
#include "script/reader.hpp"
#include "script/sysblocks.hpp"
#include "script/tokenizer.hpp"
#include "script/verbs.hpp"
#include "vars/state.hpp"
#include "press/press.hpp"
#include "sysfiles/state.hpp"
#include "ui/ui.hpp"
#include "vars/builtins_functions.hpp"

namespace kaplore::run {

Run::Run(dos::Machine& machine_, std::ostream& out_, std::ostream& err_)
    : machine(machine_), out(out_), err(err_) {
    // The constructors and install functions receive this Run while later members are still null,
    // so they may use only what has been made above them. The order matters when adding a
    // subsystem.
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
    // The engine's memory comes from mem. The header declares mem before press, so on destruction
    // the engine goes first and can still give its buffers back.
    press = std::make_unique<press::Engine>(std::make_unique<press::TrackedAllocation>(*mem), out);
    sysfiles = std::make_unique<sysfiles::SysFiles>();
    drive_table = std::make_unique<install::DriveTable>(*this);
    script::install_questions(*this);
}

// Defaulted here because unique_ptr needs the complete subsystem types, which the header only
// names.
Run::~Run() = default;

void Run::orderly_exit() {
    if (ui) ui->screen_exit();
    if (press && !engine_shut_down_) {
        // Set before the call, so a second orderly exit, even one started during the release, does
        // not release again.
        engine_shut_down_ = true;
        press::PressCall release;
        // Release mode is handled before press checks handles and functions, so an otherwise blank
        // call is enough.
        release.mode = press::mode::release;
        press->press(release);
    }
    throw RunEnded{exit_code};
}

void Run::wait_any_key() {
    // Before the screen is ready the key comes from the machine's keyboard, so early messages can
    // wait too.
    if (ui && ui->screen_ready())
        ui->get_key();
    else
        machine.keyboard().read_key();
}

void fatal_text(Run& run, const std::string& text) {
    run.err << "\n\nFATAL ERROR:" << text << "\n\n" << std::flush;
    Run::exit_now(1);
}

}  // namespace kaplore::run
