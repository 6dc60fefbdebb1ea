#include "script/conditional.hpp"

#include "run/run.hpp"
#include "script/errors.hpp"
#include "script/expr.hpp"
#include "script/tokenizer.hpp"

namespace kaplore::script {

using namespace kaplore::vars;  // the variable table and its records, on the floor below


namespace {

// "(" condition ")", the closing parenthesis optional.
int32_t condition(Cursor& at) {
    script::Tokenizer& tokens = at.tokens();
    tokens.expect(at.fd, "(");
    int32_t value = evaluate(at);
    script::Token t = tokens.get_token(at);
    if (t != tok::op_rparen) tokens.unget_token(t);
    return value;
}

}  // namespace

void parse_if(Cursor& at) {
    if (condition(at)) return;
    script::Tokenizer& tokens = at.tokens();
    for (;;) {
        script::Token t = tokens.get_token(at);
        switch (t) {
        case tok::if_: skip_if_block(at); break;
        case tok::elseif:
            if (condition(at)) return;
            break;
        case tok::else_:
        case tok::endif: return;
        case tok::end_of_script: script::syntax_unexpected(at.run, "%s", "end of file");
        default: break;
        }
    }
}

void skip_if_block(Cursor& at) {
    script::Tokenizer& tokens = at.tokens();
    // Counted, not recursive: skipped blocks may nest to any depth.
    for (unsigned long open = 1; open > 0;) {
        script::Token t = tokens.get_token(at);
        if (t == tok::if_)
            ++open;
        else if (t == tok::endif)
            --open;
        else if (t == tok::end_of_script)
            script::syntax_unexpected(at.run, "%s", "end of file");
    }
}

bool conditional_statement(Cursor& at, script::Token token) {
    switch (token) {
    case tok::if_: parse_if(at); return true;
    case tok::endif: return true;
    case tok::elseif:
    case tok::else_: skip_if_block(at); return true;
    default: return false;
    }
}

}  // namespace kaplore::script
