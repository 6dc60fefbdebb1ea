/*
 * Carries out one statement token and reports whether it was handled. full_verb tries variables,
 * file verbs and labels in both modes, and the items that merely print something in display mode
 * only. A false result leaves the token to the caller; read_text_body, for one, then tries the
 * conditionals before it reports a syntax error.
 */
#include "script/verbs.hpp"

#include <string>

#include "install/paths.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/interpreter.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "ui/ui.hpp"
#include "vars/table.hpp"

namespace kaplore::script {

namespace {

void show(run::Run& run, std::string_view text) { run.ui->wputs_text(ui::console, text); }

// A variable reference: the lookup runs a built-in's callback; display mode shows the value.
bool variable_reference(run::Run& run, int fd, ScriptContext& ctx, int display) {
    Tokenizer& tokens = *run.tokens;
    // Copied because a built-in's callback may read arguments through the same tokenizer and
    // overwrite its text.
    std::string name = tokens.text();
    vars::Variable* var = vars::lookup_variable(run, ctx, fd, name.data());
    if (!var) {
        // A single punctuation character that names no variable, such as a lone "=", is printed
        // and counts as handled. An unknown longer name returns false.
        unsigned char c = name.size() == 1 ? static_cast<unsigned char>(name[0]) : 0;
        if (name.size() != 1 || is_alnum(c) || is_blank(c)) return false;
        show(run, name);
        return true;
    }
    // Outside display mode the lookup itself was the work, since it has run the callback.
    if (!display) return true;
    switch (var->type) {
    case vars::type_integer: show(run, std::to_string(var->int_value)); break;
    case vars::type_qstring: show(run, var->text()); break;
    case vars::type_dir: show(run, install::trim_dir(var->text())); break;
    case vars::type_drive:
    case vars::type_byte: show(run, std::string(1, char(var->byte_value))); break;
    default: break;
    }
    return true;
}

// The items only display mode shows.
bool display_item(run::Run& run, int fd, ScriptContext& ctx, Token token) {
    Tokenizer& tokens = *run.tokens;
    switch (token) {
    case tok::cls: run.ui->clear_viewport(); return true;
    case tok::at_at: show(run, "@"); return true;
    case tok::pause: run.ui->press_esc_or_continue(); return true;
    // Plain text gets here after the separator: in a text body "@!12K" arrives as a number and is
    // shown as 12288.
    case tok::word:
    case tok::letter: show(run, tokens.text()); return true;
    case tok::number: show(run, std::to_string(tokens.token_value)); return true;
    case tok::quoted: show(run, "\"" + tokens.string_value() + "\""); return true;
    case tok::getcwd: show(run, verb_getcwd(run, fd, ctx)); return true;
    default: return false;
    }
}

}  // namespace

bool full_verb(run::Run& run, int fd, ScriptContext& ctx, Token token, int display) {
    switch (token) {
    case tok::unrecognised: return variable_reference(run, fd, ctx, display);
    case tok::chdir: verb_chdir(run, fd, ctx); return true;
    case tok::chdrive: verb_chdrive(run, fd, ctx); return true;
    case tok::chmod: verb_chmod(run, fd, ctx); return true;
    case tok::copy: verb_copy(run, fd, ctx); return true;
    case tok::mkdir: verb_mkdir(run, fd, ctx); return true;
    case tok::rmdir: verb_rmdir(run, fd, ctx); return true;
    case tok::rename: verb_rename(run, fd, ctx); return true;
    case tok::delete_: verb_delete(run, fd, ctx); return true;
    case tok::abort: run.ui->execution_terminated();
    // get_token has already taken the colon off the name.
    case tok::label_def: define_label(run, fd, ctx, run.tokens->text()); return true;
    default: return display && display_item(run, fd, ctx, token);
    }
}

void install_verbs(run::Run& run) { run.interp->verb = full_verb; }

}  // namespace kaplore::script
