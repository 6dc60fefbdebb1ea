// Machine and environment built-ins: port tables, resident programs, environment variables,
// programs run through the machine's program policy, the exit code, @EXIT and @REBOOT.
#include <algorithm>
#include <sstream>
#include <vector>

#include "builtins/builtins_functions.hpp"
#include "builtins/builtins_support.hpp"
#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "ui/ui.hpp"
#include "vars/state.hpp"

namespace kaplore::builtins::builtin {

using namespace kaplore::vars;  // the variable table and its records, on the floors below

namespace {

using script::integer_arg;
using script::rest_optional;
using script::small_arg;
using script::string_arg;

std::string upper_text(const std::string& text) { return dos::dos_upper(text); }

void f_port(Cursor& at, Variable& self) {
    int32_t n = 0;
    at.tokens().parse_args(at, {integer_arg(n)});
    if (n < 1 || n > 4) script::syntax_unexpected(at.run, "Parameter to %s() out of range", self.name.c_str());
    self.int_value = self.name.c_str()[1] == 'C' ? at.run.vars->com_ports[n - 1] : at.run.vars->lpt_ports[n - 1];
}

// The machine compares the text with the resident programs' images at the offset.
void f_mcbsignature(Cursor& at, Variable& self) {
    int32_t offset = 0;
    OwnedText text;
    at.tokens().parse_args(at, {integer_arg(offset), string_arg(text)});
    self.int_value = offset >= 0 && at.run.machine.mcb_signature(uint32_t(offset), text.c_str()) ? 1 : 0;
}

void f_getenv(Cursor& at, Variable& self) {
    OwnedText name;
    if (peek(at) == '"')
        name = at.tokens().get_str(at);
    else
        at.tokens().parse_args(at, {string_arg(name)});
    std::optional<std::string> value = at.run.machine.getenv(upper_text(name.c_str()));
    set_result(at.run, self, value ? *value : std::string());
}

void f_setenv(Cursor& at, Variable&) {
    OwnedText name, value;
    at.tokens().parse_args(at, {string_arg(name), rest_optional(), string_arg(value)});
    at.run.machine.setenv(upper_text(name.c_str()), value.c_str());
}

// Closes the script so the program may use its drive, runs it, and reopens the script at
// the same place (DOS hands out the lowest free handle, so the script keeps its handle).
// -1 when the program cannot be run.
// `words` is the program and its arguments, or for the command interpreter one command line.
int32_t run_program(Cursor& at, const std::vector<std::string>& words, bool shell) {
    int handle = at.fd;
    if (handle >= 0) at.reader().close_script(handle);
    int exit_code = 0;
    uint16_t err =
        shell ? at.run.machine.exec(words.front(), true, exit_code) : at.run.machine.exec_argv(words, exit_code);
    if (at.fd >= 0) at.reader().reopen_script(at.ctx, handle);
    return err == dos::ok ? exit_code : -1;
}

void f_system(Cursor& at, Variable& self) {
    OwnedText command;
    int c = peek(at);
    if (c == '(') {
        at.tokens().parse_args(at, {string_arg(command)});
    } else if (c == '"') {
        command = at.tokens().get_str(at);
        if (!command) script::syntax_expected(at.run, "An operating system string");
    } else {
        return;
    }
    self.int_value = run_program(at, {command.c_str()}, true);
}

void f_spawn(Cursor& at, Variable& self) {
    OwnedText line;
    if (peek(at) != '(') return;
    if (at.tokens().parse_args(at, {rest_optional(), string_arg(line)}) == 0) return;
    std::istringstream words(line.c_str());
    std::vector<std::string> argv;
    for (std::string word; words >> word;) argv.push_back(word);
    if (argv.empty()) return;
    self.int_value = run_program(at, argv, false);
}

void f_returnvalue(Cursor& at, Variable&) {
    int32_t n = 0;
    at.tokens().parse_args(at, {integer_arg(n)});
    at.run.exit_code = int16_t(n);
}

void f_exit(Cursor& at, Variable&) {
    if (at.run.ui) at.run.ui->screen_exit();
    Run::exit_now(255);
}

// The host is never restarted: after the question the machine records the request and the
// run ends through the orderly exit, with the exit code the script set (0 by default).
void f_reboot(Cursor& at, Variable&) {
    OwnedText message = OwnedText::copy(*at.run.mem, "KAPLORE will now reboot your machine.");
    uint16_t warm = 1;
    if (peek(at) == '(') at.tokens().parse_args(at, {rest_optional(), string_arg(message), small_arg(warm)});
    if (message.size() > 0) {
        ui::Ui& u = *at.run.ui;
        u.wputs_text(ui::error_window, message.c_str());
        u.wputs(ui::error_window, nullptr);
        u.wputs_text(ui::error_window, "Press ESC to exit to DOS");
        u.wputs_text(ui::error_window, "Press any other key to reboot your system");
        u.show_and_wait(ui::error_window);
    }
    at.run.machine.request_reboot();
    at.run.orderly_exit();
}

void f_flushkeyboard(Cursor& at, Variable&) {
    skip_empty_parentheses(at);
    at.run.machine.keyboard().flush();
}

constexpr Entry entries[] = {
    {"@COM", type_integer, f_port},
    {"@LPT", type_integer, f_port},
    {"@MCBSIGNATURE", type_integer, f_mcbsignature},
    {"@GETENV", type_qstring, f_getenv},
    {"@SETENV", type_action, f_setenv},
    {"@SYSTEM", type_integer, f_system},
    {"@SPAWN", type_integer, f_spawn},
    {"@RETURNVALUE", type_action, f_returnvalue},
    {"@EXIT", type_action, f_exit},
    {"@REBOOT", type_action, f_reboot},
    {"@FLUSHKEYBOARD", type_action, f_flushkeyboard},
};

}  // namespace

void register_system_builtins(Run& run, ScriptContext& ctx) {
    register_entries(run, ctx, std::begin(entries), std::end(entries));
}

}  // namespace kaplore::builtins::builtin
