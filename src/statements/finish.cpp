#include "statements/finish.hpp"

#include <string>
#include <vector>

#include "dos/machine.hpp"
#include "install/fileutil.hpp"
#include "format/press.hpp"
#include "run/run.hpp"
#include "script/conditional.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/interpreter.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "script/variables.hpp"
#include "ui/handlers.hpp"
#include "ui/ui.hpp"

namespace kaplore::statements {

using namespace kaplore::script;  // the language core the statements drive

namespace {

void pause(run::Run& run) {
    ui::Ui& u = *run.ui;
    u.con_puts("\nPress any key to continue ...");
    if (u.prompts().waits_go_on()) {
        u.con_puts("\n");
        return;
    }
    int key = u.get_key();
    if (key == 27) u.execution_terminated();
    if (key == 0) u.get_key();  // the extended key's scan code
    u.con_puts("\n");
}

struct Command {
    std::string program, arguments;
};

Command read_execute_arguments(Cursor& at) {
    Tokenizer& tokens = at.tokens();
    Command command;
    if (at.reader().peek_next(at.fd) == '(') {
        OwnedText first, second;
        int count = tokens.parse_args(at, {string_arg(first), rest_optional(), string_arg(second)});
        command.program = first.c_str();
        if (count >= 2) {
            command.arguments = second.c_str();
        } else {
            std::size_t blank = command.program.find(' ');
            if (blank != std::string::npos) {
                command.arguments = command.program.substr(blank + 1);
                command.program.resize(blank);
            }
        }
        return command;
    }
    if (at.reader().peek_next(at.fd) != '"') syntax_expected(at.run, "an operating system command string");
    OwnedText first = tokens.get_str(at);
    tokens.expect(at.fd, ",");
    if (at.reader().peek_next(at.fd) != '"') syntax_expected(at.run, "an operating system command string");
    OwnedText second = tokens.get_str(at);
    if (!first || !second) syntax_expected(at.run, "an operating system command string");
    return {first.c_str(), second.c_str()};
}

// Hands the machine to the program. When it ran, the installer's part is over and the run ends
// with the program's exit code; when it cannot be started the block goes on.
void execute(Cursor& at) {
    Command command = read_execute_arguments(at);
    ui::Ui& u = *at.run.ui;
    at.reader().close_script(at.fd);
    ui::release_handlers(at.run);
    std::vector<std::string> argv{command.program};
    if (!command.arguments.empty()) argv.push_back(command.arguments);
    int exit_code = 0;
    uint16_t err = at.run.machine.exec_argv(argv, exit_code);
    if (err == dos::ok) run::Run::exit_now(exit_code);
    ui::install_handlers(at.run);
    if (const char* text = u.dosprob(nullptr)) {
        u.con_puts(text);
        u.con_puts("\n");
    }
    u.con_puts("Unable to execute @Execute command\n");
    if (u.get_key() == 0) u.get_key();
    at.reader().reopen_script(at.ctx, at.fd);
}

// A @GOTO inside the block: only to a label of the block itself.
void local_goto(Cursor& at) {
    Tokenizer& tokens = at.tokens();
    OwnedText word = tokens.read_word(at.fd);
    std::string name = word.c_str();
    for (char& c : name) c = char(to_upper(c));
    std::string key = "LABEL_" + name;
    vars::Variable* label = vars::find_variable(at.ctx.table, key.data());
    while (!label) {
        Token t = tokens.get_token(at);
        if (t == tok::end_of_script) fatal_error(at.run, "@Goto() label \"%s\" not found", name.c_str());
        if (t == tok::endfinish) fatal_error(at.run, "No destination for local @Goto inside @Finish block");
        if (t == tok::label_def) {
            define_label(at, tokens.text());
            label = vars::find_variable(at.ctx.table, key.data());
        }
    }
    if (label->byte_value != tok::finish) fatal_error(at.run, "Cannot use @Goto to exit the @Finish block");
    install::s_seek(at.run, at.fd, label->int_value, 0, "The KAPLORE script");
    Reader& reader = at.reader();
    reader.reader_reset();
    reader.line_number = label->label_line;
    reader.remaining = label->label_remaining;
}

}  // namespace

int16_t finish_hook(run::Run&, ScriptContext&) { return 0; }

int16_t run_finish_block(run::Run& run, ScriptContext& ctx) {
    Interpreter& interp = *run.interp;
    if (!interp.finish_pending) return 0;
    ui::Ui& u = *run.ui;
    u.screen_exit();
    if (run.press) {
        format::PressCall release;
        release.mode = format::mode::release;
        run.press->press(release);
    }
    LentContext lent(ctx);
    ScriptContext& copy = lent.get();
    Cursor at{run, -1, copy};
    Reader& reader = at.reader();
    reader.reopen_script(copy, at.fd);
    Tokenizer& tokens = at.tokens();
    for (;;) {
        int c = reader.readch(at.fd, true);
        if (c == -1) syntax_unexpected(run, "end of file");
        if (c != '@') {
            u.con_putc(c);
            continue;
        }
        reader.unreadch(c);
        Token t = tokens.get_token(at);
        switch (t) {
        case tok::endfinish:
            u.clear_viewport();
            run.machine.close(at.fd);
            return finish_hook(run, copy);
        case tok::pause: pause(run); break;
        case tok::execute: execute(at); break;
        case tok::goto_: local_goto(at); break;
        case tok::end_of_script: syntax_unexpected(run, "end of file");
        default:
            if (!execute_verb(at, t, 1) && !script::conditional_statement(at, t))
                syntax_unexpected(run, "%s", tokens.text());
        }
    }
}

}  // namespace kaplore::statements
