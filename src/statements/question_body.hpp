// The body of a question block: text is shown as it is read, statements inside it run
// through the verbs (display mode) and the conditionals, and the block's own keywords go to
// the block. Shared by the drive, subdirectory, group and option questions.
#pragma once
#include "run/run.hpp"
#include "script/errors.hpp"
#include "script/interpreter.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "ui/ui.hpp"
#include "script/conditional.hpp"

namespace kaplore::script {

// Reads up to the `end` keyword. `take(token)` returns true for a token the block handled.
// A @Goto is pushed back for the interpreter and abandons the block: false then.
template <class Take>
bool read_question_body(run::Run& run, int fd, ScriptContext& ctx, Token end, Take&& take) {
    Reader& reader = *run.reader;
    Tokenizer& tokens = *run.tokens;
    for (;;) {
        int c = reader.readch(fd, true);
        if (c == -1) syntax_unexpected(run, "%s", "end of file");
        if (c != '@') {
            run.ui->con_putc(c);
            continue;
        }
        reader.unreadch(c);
        Token t = tokens.get_token(fd, ctx);
        if (t == end) return true;
        if (t == tok::goto_) {
            tokens.unget_token(t);
            run.interp->pending_jump = true;
            return false;
        }
        if (t == tok::end_of_script) syntax_unexpected(run, "%s", "end of file");
        if (take(t)) continue;
        if (!execute_verb(run, fd, ctx, t, 1) && !vars::conditional_statement(run, fd, ctx, t))
            syntax_unexpected(run, "%s", tokens.text());
    }
}

}  // namespace kaplore::script
