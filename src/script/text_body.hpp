// The body of a block that shows its text as it is read (@DISPLAY, the question blocks):
// characters go to the screen, statements inside run through the verbs in display mode and
// the conditionals, and keywords the block knows itself go to the block.
#pragma once
#include "run/run.hpp"
#include "script/conditional.hpp"
#include "script/cursor.hpp"
#include "script/errors.hpp"
#include "script/interpreter.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "ui/ui.hpp"

namespace kaplore::script {

// Where the kinds of body differ: a question hands a @GOTO on as a pending jump and names the
// end of the script itself; @DISPLAY only pushes the @GOTO back and lets the end token fall
// through to the unexpected-item report.
struct BodyRules {
    bool goto_is_pending_jump = true;
    bool end_of_script_named = true;
};

// Reads up to the `end` keyword. `take(token)` returns true for a token the block handled.
// A @Goto is pushed back for the interpreter and abandons the block: false then.
template <class Take>
bool read_text_body(Cursor& at, Token end, BodyRules rules, Take&& take) {
    Reader& reader = at.reader();
    Tokenizer& tokens = at.tokens();
    for (;;) {
        int c = reader.readch(at.fd, true);
        if (c == -1) syntax_unexpected(at.run, "%s", "end of file");
        if (c != '@') {
            at.run.ui->con_putc(c);
            continue;
        }
        reader.unreadch(c);
        Token t = tokens.get_token(at);
        if (t == end) return true;
        if (t == tok::goto_) {
            tokens.unget_token(t);
            if (rules.goto_is_pending_jump) at.run.interp->pending_jump = true;
            return false;
        }
        if (rules.end_of_script_named && t == tok::end_of_script) syntax_unexpected(at.run, "%s", "end of file");
        if (take(t)) continue;
        if (!execute_verb(at, t, 1) && !script::conditional_statement(at, t))
            syntax_unexpected(at.run, "%s", tokens.text());
    }
}

}  // namespace kaplore::script
