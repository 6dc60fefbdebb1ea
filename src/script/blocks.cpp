// The @DISPLAY and @SIMULATE blocks and the project block.
#include <climits>

#include "run/run.hpp"
#include "script/assign.hpp"
#include "script/conditional.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/interpreter.hpp"
#include "script/reader.hpp"
#include "script/selections.hpp"
#include "script/text_body.hpp"
#include "script/tokenizer.hpp"
#include "script/variables.hpp"
#include "ui/ui.hpp"

namespace kaplore::script {

// The callback returns false for every token, so the block adds no statements.
void display_block(Cursor& at) {
    read_text_body(at, tok::enddisplay, BodyRules{false, false}, [](Token) { return false; });
}

// While SIMULATE is 1, assign_statement lets read-only variables marked simulatable take values.
// Only SIMULATE itself is reset at the end; the values given in the block stay.
void simulate_block(Cursor& at) {
    vars::Variable* simulate = script::require_variable(at.run, at.ctx, "SIMULATE");
    simulate->int_value = 1;
    for (;;) {
        Token t = at.tokens().get_token(at);
        if (t == tok::endsimulate) break;
        if (t == tok::end_of_script) syntax_unexpected(at.run, "%s", "End of file");
        if (t == tok::goto_) {
            at.tokens().unget_token(t);
            at.run.interp->pending_jump = true;
            // A break, not a return: a jump out of the block must also pass the reset below, or
            // later assignments would still count as simulated.
            break;
        }
        if (script::assign_statement(at, t)) continue;
        if (script::conditional_statement(at, t)) continue;
        syntax_unexpected(at.run, "%s", at.tokens().text());
    }
    simulate->int_value = 0;
}

namespace {

// The project's default groups: the selection is cleared, then each letter is selected.
void select_groups(run::Run& run, ScriptContext& ctx, const char* letters) {
    f_setgroups(run, ctx, 0, select_clear);
    for (const char* p = letters; *p; ++p) f_setgroups(run, ctx, (unsigned char)*p, select_on);
}

// Each @GROUP replaces the selection: "AB" clears it, then selects A and B, and a later "C" leaves
// only C.
void project_groups(Cursor& at) {
    Tokenizer& tokens = at.tokens();
    tokens.expect(at.fd, "=");
    if (at.reader().peek_next(at.fd) != '"') syntax_expected(at.run, "%s", "the project default group(s)");
    OwnedText text = tokens.get_str(at);
    select_groups(at.run, at.ctx, text.c_str());
}

// The requirement takes two forms: @HARDDISK, recorded in two variables, or a byte count, recorded
// in the context.
void project_requires(Cursor& at) {
    Tokenizer& tokens = at.tokens();
    if (at.reader().peek_next(at.fd) == '@') {
        if (tokens.get_token(at) != tok::harddisk) syntax_unexpected(at.run, "%s", tokens.text());
        script::require_variable(at.run, at.ctx, "REQUIRES_HARDDISK")->int_value = 1;
        script::require_variable(at.run, at.ctx, "@ASSUMEHARDDISK")->int_value = 1;
        return;
    }
    int32_t bytes = tokens.read_number(at.fd, "@Requires", 0, INT32_MAX);
    // A result of -1 stands for no number; the lower bound of 0 keeps it apart from a value the
    // script can give.
    if (bytes == -1) syntax_expected(at.run, "%s", "a project file space requirement number");
    at.ctx.required_space = bytes;
}

// Reports the first missing value in this order. A drive byte of 0 and a null text count as not
// set.
void project_end_checks(run::Run& run, ScriptContext& ctx) {
    if (!ctx.outdrive_var || ctx.outdrive_var->byte_value == 0) syntax_expected(run, "%s", "@OUTDRIVE");
    if (!ctx.subdir_var || !ctx.subdir_var->text_value) syntax_expected(run, "%s", "@SUBDIR");
    if (!ctx.name_var || !ctx.name_var->text_value) syntax_expected(run, "%s", "@NAME");
    if (!ctx.version_var || !ctx.version_var->text_value) syntax_expected(run, "%s", "@VERSION");
}

}  // namespace

void project_block(Cursor& at) {
    Tokenizer& tokens = at.tokens();
    for (;;) {
        Token t = tokens.get_token(at);
        switch (t) {
        // The checks run only on @ENDPROJECT; a jump out of the block leaves without them.
        case tok::endproject: project_end_checks(at.run, at.ctx); return;
        case tok::group: project_groups(at); break;
        case tok::verify: at.ctx.flags |= ctx_flags::verify; break;
        case tok::requires_: project_requires(at); break;
        case tok::terse: at.ctx.flags |= ctx_flags::terse; break;
        case tok::goto_:
            tokens.unget_token(t);
            at.run.interp->pending_jump = true;
            return;
        case tok::end_of_script: syntax_unexpected(at.run, "%s", "End of file");
        default:
            // assign_statement declines without consuming anything, so conditional_statement can
            // try the same token; a token that neither accepts is an error.
            if (script::assign_statement(at, t)) break;
            if (script::conditional_statement(at, t)) break;
            syntax_unexpected(at.run, "%s", tokens.text());
        }
    }
}

}  // namespace kaplore::script
