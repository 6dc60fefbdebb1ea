#include "installer/wiring.hpp"

#include <memory>
#include <string>

#include "format/press.hpp"
#include "install/disks.hpp"
#include "install/drive_table.hpp"
#include "install/engine.hpp"
#include "installer/open_data.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/interpreter.hpp"
#include "script/keywords.hpp"
#include "script/reader.hpp"
#include "statements/disk_block.hpp"
#include "statements/group_blocks.hpp"
#include "statements/input_blocks.hpp"
#include "statements/questions.hpp"
#include "statements/sysblocks.hpp"
#include "statements/verbs.hpp"
#include "ui/ui.hpp"

namespace kaplore::installer {

using namespace run;  // the run object and its records, on the floor below

namespace {

// The block statements the interpreter hands on by keyword, and the verbs; a keyword left
// out reports "not available in this build".
void wire_statements(script::Interpreter& interp) {
    namespace tok = script::tok;
    // The disk block still takes the run, the handle and the context apart.
    interp.handlers[tok::definedisk] = statements::disk_block;
    interp.handlers[tok::getoutdrive] = statements::get_out_drive;
    interp.handlers[tok::getsubdir] = statements::get_subdir;
    interp.handlers[tok::getgroups] = statements::get_groups;
    interp.handlers[tok::getoption] = statements::get_option;
    interp.handlers[tok::getstring] = statements::get_string_block;
    interp.handlers[tok::getinteger] = statements::get_integer_block;
    interp.handlers[tok::setautoexec] = statements::get_autoexec;
    interp.handlers[tok::setconfig] = statements::get_config;
    interp.verb = statements::full_verb;
}

// What the language core asks of the floors above it: the script opened, the disks of the
// distribution and the drive table's answers.
void wire_script_hooks(Run& run) {
    run.reader->open_data = [&run](script::ScriptContext& ctx, const char* path) { return open_data(run, ctx, path); };
    script::Interpreter& interp = *run.interp;
    interp.read_disk_label = [](Run& r) {
        std::string label;
        return install::read_disk_id(r, install::distribution_dir(r, *r.ctx), nullptr, nullptr, &label) == 1
                   ? label
                   : std::string();
    };
    interp.new_in_disk = [](Run& r, script::ScriptContext& ctx, const char* label) {
        install::new_in_disk(r, ctx, label);
    };
    interp.drives = run.drive_table.get();
}

// What the engines ask of the statements: the disk-type question, and in immediate mode the
// disk blocks read on to where a split file continues. The engine, made here, holds the disk
// blocks' reader with their reading state.
void wire_engine_hooks(Run& run) {
    run.drive_table->ask_disk_type = statements::ask_disk_type;
    run.disk_blocks = std::make_unique<statements::DiskBlockReader>();
    install::engine(run).read_disk_blocks_with(*run.disk_blocks);
}

// What an orderly exit does on the floors above the run's own. The order matters: the screen
// is restored first, then the engine shut down once, since its release may still print. A
// key for the early messages is the window layer's once the screen is up.
void wire_exit_hooks(Run& run) {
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

// Each hook has one owner, so the groups may come in any order; within the exit hooks the
// order is that of the run's exit. The machine's Ctrl-Break, stop and critical-error handlers
// are no hooks of the floors: they are set once the screen is up (ui::install_handlers in the
// phase order, and again by the finish block).
void wire(Run& run) {
    wire_statements(*run.interp);
    wire_script_hooks(run);
    wire_engine_hooks(run);
    wire_exit_hooks(run);
}

}  // namespace kaplore::installer
