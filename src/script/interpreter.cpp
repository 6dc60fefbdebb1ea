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

void run_handler(run::Run& run, int fd, ScriptContext& ctx, Token t) {
    StatementHandler handler = run.interp->handlers[std::size_t(t)];
    if (!handler) fatal_error(run, "%s is not available in this build", keyword_name(t));
    handler(run, fd, ctx);
}

void disk_statement(run::Run& run, int fd, ScriptContext& ctx) {
    Interpreter& interp = *run.interp;
    if (immediate_mode(run, ctx) && !interp.notice_shown) {
        immediate_notice(run, ctx);
        interp.notice_shown = true;
    }
    if (!interp.disk_seen && ctx.outdrive_var && ctx.outdrive_var->byte_value == 0)
        fatal_error(run, "The output drive letter was not specified");
    interp.disk_seen = true;
    run_handler(run, fd, ctx, tok::definedisk);
}

void finish_statement(run::Run& run, ScriptContext&) {
    Interpreter& interp = *run.interp;
    interp.finish_pending = 1;
    run.reader->screen_save = false;
    run.reader->close_script(interp.script_fd);
}

void other_statement(run::Run& run, int fd, ScriptContext& ctx, Token t) {
    run.interp->current_block = 0;
    if (script::assign_statement(run, fd, ctx, t)) return;
    if (execute_verb(run, fd, ctx, t, 0)) return;
    if (script::conditional_statement(run, fd, ctx, t)) return;
    syntax_unexpected(run, "%s", run.tokens->text());
}

// One statement; false when interpretation ends here (@FINISH).
bool dispatch(run::Run& run, int fd, ScriptContext& ctx, Token t) {
    switch (t) {
    case tok::definedisk: disk_statement(run, fd, ctx); break;
    case tok::defineproject: project_block(run, fd, ctx); break;
    case tok::getgroups:
    case tok::getoption:
    case tok::getoutdrive:
    case tok::getsubdir:
    case tok::setautoexec:
    case tok::setconfig:
    case tok::getstring:
    case tok::getinteger: run_handler(run, fd, ctx, t); break;
    case tok::display:
        display_block(run, fd, ctx);
        run.ui->clear_viewport();
        break;
    case tok::definevars: script::define_vars_block(run, fd, ctx); break;
    case tok::chain: chain_statement(run, ctx); break;
    case tok::goto_: {
        OwnedText name = run.tokens->read_word(fd);
        if (!name) syntax_expected(run, "%s", "a label name after @GOTO");
        goto_label(run, fd, ctx, name.c_str());
        break;
    }
    case tok::simulate: simulate_block(run, fd, ctx); break;
    case tok::finish: finish_statement(run, ctx); return false;
    default: other_statement(run, fd, ctx, t); break;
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
        int fd = interp.script_fd;
        Token t = run.tokens->get_token(fd, ctx);
        if (t == tok::end_of_script) break;
        interp.window_row = interp.window_col = 0;
        if (t == tok::goto_) {
            if (!interp.pending_jump) interp.current_block = 0;
        } else {
            interp.current_block = uint16_t(t) & 0xFF;
        }
        interp.pending_jump = false;
        if (resume && t == tok::definedisk) return true;
        if (!dispatch(run, fd, ctx, t)) break;
    }
    final_checks(run, ctx);
    return false;
}

}  // namespace

Interpreter::Interpreter(run::Run&) {}

bool execute_verb(run::Run& run, int fd, ScriptContext& ctx, Token token, int display) {
    VerbHandler verb = run.interp->verb;  // the statements' full_verb, wired at start
    return verb && verb(run, fd, ctx, token, display);
}

void compile(run::Run& run, int fd, ScriptContext& ctx) {
    Interpreter& interp = *run.interp;
    interp.script_fd = fd;
    if (!interp.compile_temp) interp.compile_temp = mem::Block<char>(*run.mem, 500, "compile: temp str");
    std::string label = interp.read_disk_label ? interp.read_disk_label(run) : std::string();
    interp.disk_label = OwnedText::copy(*run.mem, label);
    interp.drives->forget_labels();

    Token first = run.tokens->get_token(fd, ctx);
    if (interp.first_statement_check) {
        interp.saved_ctx = &ctx;
        if (first != tok::defineproject) syntax_expected(run, "%s", "@DEFINEPROJECT");
        interp.first_statement_check = false;
    }
    run.tokens->unget_token(first);
    statement_loop(run, ctx, false);
}

bool resume_statements(run::Run& run, int fd, ScriptContext& ctx) {
    run.interp->script_fd = fd;
    return statement_loop(run, ctx, true);
}

}  // namespace kaplore::script
