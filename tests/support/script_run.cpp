/*
 * Runs a script inside the test process and turns every way it can stop into a number. The
 * constructor puts the script on the test machine's C: and builds the run; open prepares the
 * screen and built-ins and leaves the script's descriptor in fd; compile_opened reads from that
 * descriptor, so it must come after open. compile does both in turn.
 */
#include "script_run.hpp"

#include <fstream>

#include "builtins/builtins.hpp"
#include "script/context.hpp"
#include "script/interpreter.hpp"
#include "script/screen_bridge.hpp"
#include "script/variables.hpp"
#include "ui/ui.hpp"

namespace kaplore::testing {

const char* const minimal_project =
    "@DEFINEPROJECT\n"
    "@NAME = \"Demo\"\n"
    "@VERSION = \"1.0\"\n"
    "@OUTDRIVE = C\n"
    "@SUBDIR = \"\\\\DEMO\"\n"
    "@ENDPROJECT\n";

ScriptRun::ScriptRun(const std::string& script, const std::string& keys,
                     void (*adjust)(dos::MachineConfig&, const TempDir&))
    : machine(keys, adjust) {
    write_file("KAPLORE.DAT", script);
    run = std::make_unique<run::Run>(*machine.machine, out, err);
    run->program_dir = "C:\\";
    run->script_path = "C:\\KAPLORE.DAT";
}

ScriptRun::~ScriptRun() = default;

void ScriptRun::write_file(const std::string& name, const std::string& contents) const {
    std::ofstream(machine.dir.path() / "c" / name, std::ios::binary) << contents;
}

int ScriptRun::open() {
    try {
        run->ui->init_screen(nullptr);
        builtins::register_builtins(*run, *run->ctx);
        run->ui->screen().draw_main_frame();
        // -2 marks a script that could not be opened, apart from -1, which means all went well.
        if (run->machine.open("C:\\KAPLORE.DAT", dos::open_mode::read, fd) != 0) return -2;
        if (run->ctx->indrive_var) run->ctx->indrive_var->byte_value = 'C';
    } catch (const run::RunEnded& end) {
        return end.exit_code;
    }
    return -1;
}

int ScriptRun::compile() {
    int opened = open();
    if (opened != -1) return opened;
    return compile_opened();
}

int ScriptRun::compile_opened() {
    try {
        script::Cursor at{*run, fd, *run->ctx};
        script::compile(at);
    } catch (const run::RunEnded& end) {
        return end.exit_code;
    } catch (const dos::KeysExhausted&) {
        // The flag and -3 keep a script still waiting for input apart from a run that ended with
        // its own exit code.
        keys_ran_out = true;
        return -3;
    }
    return -1;
}

const std::string& ScriptRun::report() const { return script::last_report(*run); }

vars::Variable* ScriptRun::var(const std::string& name) const {
    return vars::find_variable(run->ctx->table, name.c_str());
}

}  // namespace kaplore::testing
