// The installer's entry: the command line, the script path and the fixed order of the phases.
#include "installer/installer_main.hpp"
#include "dos/text.hpp"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "builtins/builtins.hpp"
#include "dos/machine.hpp"
#include "install/driver.hpp"
#include "install/engine.hpp"
#include "installer/banner.hpp"
#include "installer/dos_streams.hpp"
#include "installer/open_data.hpp"
#include "format/press.hpp"
#include "run/answers.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/interpreter.hpp"
#include "script/reader.hpp"
#include "script/variables.hpp"
#include "statements/finish.hpp"
#include "sysfiles/editors.hpp"
#include "ui/handlers.hpp"
#include "ui/ui.hpp"

namespace kaplore::installer {

using namespace run;  // the run object and its records, on the floor below

namespace {

// Works on copies, so neither argument changes; "-V" matches "-v".
bool equals_ignoring_case(const std::string& a, const char* b) {
    std::string upper = a;
    dos::dos_upper_in_place(upper);
    std::string other = b;
    dos::dos_upper_in_place(other);
    return upper == other;
}

// argv[0] cut just after its last backslash ("A:\" for A:\KAPLORE.EXE).
std::string directory_of_program(const std::string& argv0) {
    // The backslash is kept, so a file name can be added directly. A bare program name gives an
    // empty string.
    auto cut = argv0.find_last_of('\\');
    return cut == std::string::npos ? std::string() : argv0.substr(0, cut + 1);
}

// "%s:%s\KAPLORE.DAT" from the drive letter and directory of argv[0].
std::string default_script_path(const std::string& argv0) {
    // "c:\TOOLS\KAPLORE.EXE" gives drive C and "\TOOLS", so "C:\TOOLS\KAPLORE.DAT". A bare
    // "KAPLORE.EXE" has neither drive nor directory and gives "A:\KAPLORE.DAT".
    char drive = argv0.size() >= 2 && argv0[1] == ':' ? char(dos::dos_toupper((unsigned char)argv0[0])) : 'A';
    std::string dir = argv0.size() >= 2 && argv0[1] == ':' ? argv0.substr(2) : argv0;
    auto cut = dir.find_last_of('\\');
    dir = cut == std::string::npos ? std::string("\\") : dir.substr(0, cut + 1);
    if (dir.front() != '\\') dir.insert(dir.begin(), '\\');
    // The format below adds its own backslash; for the root this leaves an empty string, so the
    // path does not get two.
    if (!dir.empty()) dir.pop_back();  // the trailing backslash
    return std::string(1, drive) + ":" + dir + "\\KAPLORE.DAT";
}

// Rows and columns of the terse "Installing Files" notice.
constexpr int notice_row = 10, notice_col = 17, notice_wait_col = 36;

void installing_notice(Run& run, script::ScriptContext& ctx, uint8_t message_attr) {
    ui::Ui& ui = *run.ui;
    if (ctx.flags & script::ctx_flags::terse) {
        ui.clear_viewport();
        ui.screen().put_string_at(notice_row, notice_col, "Installing Files - ", message_attr);
        // The first text is 19 characters long, so from column 17 it ends just before column 36,
        // where this one continues the line.
        ui.screen().put_string_at(notice_row, notice_wait_col, "Please Wait ...", message_attr);
        ui.screen().set_cursor(2, 1);
        ui.screen().hide_cursor();
    } else {
        const char* name = ctx.name_var ? ctx.name_var->text() : "";
        ui.wputs(ui::console, "\nInstalling %s - Please Wait . . .\n", name);
    }
}

// Called once, ahead of the script's compilation, so the set-up call and the RAM buffer are done
// before any install step.
void start_engine(Run& run) {
    format::PressCall setup;
    setup.mode = format::mode::set_up | format::mode::decompress;
    setup.bias = 100;
    run.press->press(setup);
    install::allocate_ram_buffer(run);
}

// @OUTDRIVE and @SUBDIR as one path.
std::string installation_directory(const script::ScriptContext& ctx) {
    // A drive that is missing or still zero counts as C.
    char drive = ctx.outdrive_var && ctx.outdrive_var->byte_value ? char(dos::dos_toupper(ctx.outdrive_var->byte_value)) : 'C';
    std::string dir = ctx.subdir_var ? ctx.subdir_var->text() : "";
    // "APPS\" becomes "\APPS": a leading backslash is added and a trailing one dropped. An empty
    // directory becomes "\", which the size test leaves alone as the root.
    if (dir.empty() || dir.front() != '\\') dir = "\\" + dir;
    if (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
    // Braces make a string of the two characters; parentheses would read the drive letter as a
    // count of colons.
    return std::string{drive, ':'} + dir;
}

// Runs the phases in their fixed order. args must hold at least the program name, which
// installer_main sees to. A phase may end the run by throwing RunEnded, and then the later ones do
// not happen.
void run_phases(Run& run, const std::vector<std::string>& args) {
    run.program_dir = directory_of_program(args[0]);
    run.script_path = default_script_path(args[0]);

    title_hook(run);
    script::ScriptContext& ctx = *run.ctx;
    // The context is reset in place, so run.ctx goes on pointing at the same object.
    ctx = script::ScriptContext{};
    // The argument is passed on only when it is the sole one; with two or more, init_screen gets
    // null.
    run.ui->init_screen(args.size() == 2 ? args[1].c_str() : nullptr);
    uint8_t message_attr = run.ui->screen().mono_flag() ? 0x0F : 0x1F;
    ui::install_handlers(run);
    builtins::register_builtins(run, ctx);
    run.ui->screen().draw_main_frame();

    // DOS hands a program its own full path only from version 3 on. Before that argv[0] cannot
    // locate the script, and null makes open_data look in the current directory.
    script::Cursor script{run, open_data(run, ctx, run.machine.dos_major() >= 3 ? run.script_path.c_str() : nullptr),
                          ctx};
    start_engine(run);
    // Set before compiling, so the flag is already on while the script is worked through.
    ctx.flags |= script::ctx_flags::verify;
    script::compile(script);

    // Looked up after compiling, so a value the script gave it counts.
    if (script::require_variable(run, ctx, "@IMMEDIATE")->int_value == 0) installing_notice(run, ctx, message_attr);
    if (ctx.disks) install::install(run, ctx);
    if (ctx.autoexec) sysfiles::merge_autoexec(run, ctx);
    if (ctx.config) sysfiles::merge_config(run, ctx);
    // Recorded before the finish block, so the directory is known even if that block ends the run.
    if (run.answers) run.answers->installed_directory = installation_directory(ctx);
    statements::run_finish_block(run, ctx);
    run.orderly_exit();
}

}  // namespace

int installer_main(dos::Machine& machine, const std::vector<std::string>& args, std::ostream& out,
                   [[maybe_unused]] std::ostream& err, Answers* answers, Outcome* outcome) {
    // run_phases reads args[0] without a check, so an empty command line gets a program name.
    std::vector<std::string> argv = args.empty() ? std::vector<std::string>{"KAPLORE.EXE"} : args;
    // Answered before a Run exists: no title page is drawn, the machine is not touched and the
    // outcome is left as it was.
    if (argv.size() >= 2 && equals_ignoring_case(argv[1], "-v")) {
        write_build_banner(out);
        return 0;
    }
    // The host's streams take only the banner; the program's own output goes to the DOS console.
    DosStream dos_out(machine, 1), dos_err(machine, 2);
    Run run(machine, dos_out, dos_err);
    run.answers = answers;
    // What programs in the emulator did goes to the run's log; the log is gone after the run.
    if (answers) machine.set_program_log([answers](const std::string& line) { answers->note(line); });
    // The machine outlives this call, but the callback holds the answers pointer. The destructor
    // detaches it on a normal return and on an exception alike, and before run is destroyed, being
    // declared after it.
    struct LogDetach {
        dos::Machine& machine;
        ~LogDetach() { machine.set_program_log(nullptr); }
    } detach{machine};
    try {
        run_phases(run, argv);
    } catch (const RunEnded& end) {
        // The exception carries the ending and exit code of a run stopped inside a phase; they are
        // used instead of the run object's own.
        if (outcome) *outcome = end.outcome;
        return end.exit_code;
    }
    // Reached only when the phases returned without throwing, so the ending is read from the run
    // itself.
    if (outcome) *outcome = run.ending();
    return run.exit_code;
}

}  // namespace kaplore::installer
