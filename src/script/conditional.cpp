#include "script/conditional.hpp"

#include "run/run.hpp"
#include "script/errors.hpp"
#include "script/expr.hpp"
#include "script/tokenizer.hpp"

namespace kaplore::script {

using namespace kaplore::vars;  // the variable table and its records, on the floor below


namespace {

// "(" condition ")", the closing parenthesis optional.
int32_t condition(run::Run& run, int fd, script::ScriptContext& ctx) {
    script::Tokenizer& tokens = *run.tokens;
    tokens.expect(fd, "(");
    int32_t value = evaluate(run, ctx, fd);
    script::Token t = tokens.get_token(fd, ctx);
    if (t != tok::op_rparen) tokens.unget_token(t);
    return value;
}

}  // namespace

void parse_if(run::Run& run, int fd, script::ScriptContext& ctx) {
    if (condition(run, fd, ctx)) return;
    script::Tokenizer& tokens = *run.tokens;
    for (;;) {
        script::Token t = tokens.get_token(fd, ctx);
        switch (t) {
        case tok::if_: skip_if_block(run, fd, ctx); break;
        case tok::elseif:
            if (condition(run, fd, ctx)) return;
            break;
        case tok::else_:
        case tok::endif: return;
        case tok::end_of_script: script::syntax_unexpected(run, "%s", "end of file");
        default: break;
        }
    }
}

void skip_if_block(run::Run& run, int fd, script::ScriptContext& ctx) {
    script::Tokenizer& tokens = *run.tokens;
    // Counted, not recursive: skipped blocks may nest to any depth.
    for (unsigned long open = 1; open > 0;) {
        script::Token t = tokens.get_token(fd, ctx);
        if (t == tok::if_)
            ++open;
        else if (t == tok::endif)
            --open;
        else if (t == tok::end_of_script)
            script::syntax_unexpected(run, "%s", "end of file");
    }
}

bool conditional_statement(run::Run& run, int fd, script::ScriptContext& ctx, script::Token token) {
    switch (token) {
    case tok::if_: parse_if(run, fd, ctx); return true;
    case tok::endif: return true;
    case tok::elseif:
    case tok::else_: skip_if_block(run, fd, ctx); return true;
    default: return false;
    }
}

}  // namespace kaplore::script
