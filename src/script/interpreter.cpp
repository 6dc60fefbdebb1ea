#include "script/interpreter.hpp"

#include "dos/machine.hpp"
#include "run/run.hpp"
#include "script/assign.hpp"
#include "script/conditional.hpp"
#include "script/context.hpp"
#include "script/drives.hpp"
#include "script/errors.hpp"
#include "script/reader.hpp"
#include "script/screen_bridge.hpp"
#include "script/tokenizer.hpp"
#include "script/variables.hpp"
#include "ui/ui.hpp"

namespace kaplore::script {

namespace {

bool immediate_mode(run::Run& run, ScriptContext& ctx) {
    return script::require_variable(run, ctx, "@IMMEDIATE")->int_value != 0;
}

void immediate_notice(run::Run& run, ScriptContext& ctx) {
    auto& ui = *run.ui;
    if (ctx.flags & ctx_flags::terse) {
        ui.clear_viewport();
        uint8_t attr = ui.screen().get_text_attr();
        ui.screen().put_string_at(10, 17, "Installing Files - ", attr);
        ui.screen().put_string_at(10, 36, "Please Wait ...", uint8_t(attr | 0x80));
        ui.screen().set_cursor(2, 1);
        ui.screen().hide_cursor();
    } else {
        ui.wputs(ui::console, "\nInstalling %s - Please Wait . . .\n", ctx.name_var ? ctx.name_var->text() : "");
    }
}

void run_handler(Cursor& at, Token t) {
    StatementHandler handler = at.run.interp->handlers[std::size_t(t)];
    if (!handler) fatal_error(at.run, "%s is not available in this build", keyword_name(t));
    handler(at);
}

void disk_statement(Cursor& at) {
    Interpreter& interp = *at.run.interp;
    if (immediate_mode(at.run, at.ctx) && !interp.notice_shown) {
        immediate_notice(at.run, at.ctx);
        interp.notice_shown = true;
    }
    if (!interp.disk_seen && at.ctx.outdrive_var && at.ctx.outdrive_var->byte_value == 0)
        fatal_error(at.run, "The output drive letter was not specified");
    interp.disk_seen = true;
    run_handler(at, tok::definedisk);
}

void finish_statement(run::Run& run, ScriptContext&) {
    Interpreter& interp = *run.interp;
    interp.finish_pending = 1;
    run.reader->screen_save = false;
    run.reader->close_script(interp.script_fd);
}

void other_statement(Cursor& at, Token t) {
    at.run.interp->current_block = 0;
    if (script::assign_statement(at, t)) return;
    if (execute_verb(at, t, 0)) return;
    if (script::conditional_statement(at, t)) return;
    syntax_unexpected(at.run, "%s", at.tokens().text());
}

// One statement; false when interpretation ends here (@FINISH).
bool dispatch(Cursor& at, Token t) {
    switch (t) {
    case tok::definedisk: disk_statement(at); break;
    case tok::defineproject: project_block(at); break;
    case tok::getgroups:
    case tok::getoption:
    case tok::getoutdrive:
    case tok::getsubdir:
    case tok::setautoexec:
    case tok::setconfig:
    case tok::getstring:
    case tok::getinteger: run_handler(at, t); break;
    case tok::display:
        display_block(at);
        at.run.ui->clear_viewport();
        break;
    case tok::definevars: script::define_vars_block(at); break;
    case tok::chain: chain_statement(at); break;
    case tok::goto_: {
        OwnedText name = at.tokens().read_word(at.fd);
        if (!name) syntax_expected(at.run, "%s", "a label name after @GOTO");
        goto_label(at, name.c_str());
        break;
    }
    case tok::simulate: simulate_block(at); break;
    case tok::finish: finish_statement(at.run, at.ctx); return false;
    default: other_statement(at, t); break;
    }
    return true;
}

void final_checks(run::Run& run, ScriptContext& ctx) {
    Interpreter& interp = *run.interp;
    if (vars::Variable* out = ctx.outdrive_var) {
        int letter = out->byte_value;
        // A letter that leaves A to Z ends the run through the drive table's range check.
        while (!interp.drives->table_present(letter - 'A')) --letter;
        out->byte_value = uint8_t(letter);
        if (ctx.indrive_var && ctx.indrive_var->byte_value == letter && script::drive_removable(run, letter - 'A') == 1)
            fatal_error(run, "The output drive cannot be the same as the input drive");
    }
    if (interp.script_fd != -1) {
        run.machine.close(interp.script_fd);
        interp.script_fd = -1;
    }
}

// The statement loop. With `resume` it returns at @DEFINEDISK, whose block the caller reads.
bool statement_loop(run::Run& run, ScriptContext& ctx, bool resume) {
    Interpreter& interp = *run.interp;
    for (;;) {
        Cursor at{run, interp.script_fd, ctx};
        Token t = run.tokens->get_token(at);
        if (t == tok::end_of_script) break;
        interp.window_row = interp.window_col = 0;
        if (t == tok::goto_) {
            if (!interp.pending_jump) interp.current_block = 0;
        } else {
            interp.current_block = uint16_t(t) & 0xFF;
        }
        interp.pending_jump = false;
        if (resume && t == tok::definedisk) return true;
        if (!dispatch(at, t)) break;
    }
    final_checks(run, ctx);
    return false;
}

}  // namespace

Interpreter::Interpreter(run::Run&) {}

bool execute_verb(Cursor& at, Token token, int display) {
    VerbHandler verb = at.run.interp->verb;  // the statements' full_verb, wired at start
    return verb && verb(at, token, display);
}

void compile(Cursor& at) {
    Interpreter& interp = *at.run.interp;
    interp.script_fd = at.fd;
    if (!interp.compile_temp) interp.compile_temp = mem::Block<char>(*at.run.mem, 500, "compile: temp str");
    std::string label = interp.read_disk_label ? interp.read_disk_label(at.run) : std::string();
    interp.disk_label = OwnedText::copy(*at.run.mem, label);
    interp.drives->forget_labels();

    Token first = at.tokens().get_token(at);
    if (interp.first_statement_check) {
        if (first != tok::defineproject) syntax_expected(at.run, "%s", "@DEFINEPROJECT");
        interp.first_statement_check = false;
    }
    at.tokens().unget_token(first);
    statement_loop(at.run, at.ctx, false);
}

bool resume_statements(Cursor& at) {
    at.run.interp->script_fd = at.fd;
    return statement_loop(at.run, at.ctx, true);
}

}  // namespace kaplore::script
