#include "script/expr.hpp"

#include <climits>
#include <cstring>
#include <string>

#include "run/run.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/nesting.hpp"
#include "script/reader.hpp"
#include "script/selections.hpp"
#include "script/tokenizer.hpp"
#include "script/variables.hpp"

namespace kaplore::script {

using namespace kaplore::vars;  // the variable table and its records, on the floor below


namespace {

// Binding level of an infix operator, 0 for a token that is none.
int level_of(script::Token t) {
    // Smaller numbers bind tighter, so 2 + 3 * 4 folds the level 4 product before the level 5 sum.
    // expr compares these levels and subtracts one from them.
    switch (t) {
    case tok::op_mul:
    case tok::op_div:
    case tok::op_mod: return 4;
    case tok::op_plus:
    case tok::op_minus: return 5;
    case tok::op_lt:
    case tok::op_gt:
    case tok::op_le:
    case tok::op_ge: return 7;
    case tok::op_eq:
    case tok::op_ne: return 8;
    case tok::op_and: return 9;
    case tok::op_xor: return 10;
    case tok::op_or: return 11;
    case tok::op_in:
    case tok::op_notin: return 12;
    case tok::op_land: return 13;
    case tok::op_lor: return 14;
    case tok::op_question: return 15;
    default: return 0;
    }
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (script::to_upper((unsigned char)a[i]) != script::to_upper((unsigned char)b[i])) return false;
    return true;
}

struct Evaluator {
    Cursor& at;
    script::Tokenizer& tokens;

    int32_t divide(int32_t a, int32_t b, bool remainder) {
        if (b == 0) script::fatal_error(at.run, "attempted division by zero");
        // The one quotient that does not fit wraps, as the other operators do.
        if (a == INT32_MIN && b == -1) return remainder ? 0 : INT32_MIN;
        return remainder ? a % b : a / b;
    }

    int32_t membership(int32_t left, bool negate) {
        script::Token t = tokens.get_token(at);
        int32_t result;
        if (t == tok::group) {
            if (left < 0 || left > 255) syntax_expected(at.run, "%s", "a letter");
            result = script::group_selected(at.ctx, left);
        } else if (t == tok::option) {
            if (left < 0 || left > 65535) syntax_expected(at.run, "%s", "a 16-bit integer");
            result = script::option_selected(at.ctx, uint16_t(left));
        } else {
            syntax_expected(at.run, "%s", "@Group or @Option");
        }
        return negate ? !result : result;
    }

    // The arithmetic runs on unsigned copies because signed overflow is undefined in C++;
    // 2147483647 + 1 comes out as -2147483648.
    int32_t combine(script::Token op, int32_t a, int32_t b) {
        uint32_t ua = uint32_t(a), ub = uint32_t(b);
        switch (op) {
        case tok::op_mul: return int32_t(ua * ub);
        case tok::op_div: return divide(a, b, false);
        case tok::op_mod: return divide(a, b, true);
        case tok::op_plus: return int32_t(ua + ub);
        case tok::op_minus: return int32_t(ua - ub);
        case tok::op_lt: return a < b;
        case tok::op_gt: return a > b;
        case tok::op_le: return a <= b;
        case tok::op_ge: return a >= b;
        case tok::op_eq: return a == b;
        case tok::op_ne: return a != b;
        case tok::op_and: return a & b;
        case tok::op_xor: return a ^ b;
        case tok::op_or: return a | b;
        case tok::op_land: return a != 0 && b != 0;
        // A nonzero left value is kept as it is: 5 and 0 give 5, while 0 and 5 give 1.
        case tok::op_lor: return a != 0 ? a : b != 0;
        default: return 0;
        }
    }

    int32_t expr(int level) {
        script::NestingGuard nested(at.run);
        int32_t value = primary();
        for (;;) {
            script::Token t = tokens.get_token(at);
            bool comma = t == tok::unrecognised && std::strcmp(tokens.text(), ",") == 0;
            if (t == tok::op_rparen || comma || t == tok::op_colon) {
                tokens.unget_token(t);
                return value;
            }
            int op_level = level_of(t);
            if (op_level == 0) {
                if (t == tok::number) syntax_unexpected(at.run, "%s", "number");
                syntax_unexpected(at.run, "%s", tokens.text());
            }
            if (level < op_level) {
                tokens.unget_token(t);
                return value;
            }
            if (t == tok::op_in || t == tok::op_notin) {
                value = membership(value, t == tok::op_notin);
            } else if (t == tok::op_question) {
                int32_t then_value = expr(14);
                if (tokens.get_token(at) != tok::op_colon)
                    syntax_expected(at.run, "A ':' to finish the ternary operator; got %s", tokens.text());
                int32_t else_value = expr(14);
                return value ? then_value : else_value;
            } else {
                value = combine(t, value, expr(op_level - 1));
            }
        }
    }

    int32_t string_comparison() {
        std::string left = tokens.string_value();
        script::Token op = tokens.get_token(at);
        if (op != tok::op_eq && op != tok::op_ne) syntax_expected(at.run, "%s", "a == or != operator");
        if (tokens.get_token(at) != tok::quoted) syntax_expected(at.run, "%s", "a quoted string");
        bool equal = equal_ignoring_case(left, tokens.string_value());
        return op == tok::op_eq ? equal : !equal;
    }

    int32_t variable_value() {
        std::string name = tokens.text();
        Variable* var = lookup_variable(at, name.c_str());
        if (!var) syntax_unexpected(at.run, "%s", name.c_str());
        if (var->type == type_integer) return var->int_value;
        if (var->type == type_drive || var->type == type_byte) return var->byte_value;
        syntax_unexpected(at.run, "%s", "variable type");
    }

    int32_t character_literal() {
        script::Reader& reader = at.reader();
        int c = reader.readch(at.fd, false);
        if (reader.readch(at.fd, false) != '\'') syntax_expected(at.run, "%s", "'");
        return c;
    }

    int32_t primary() {
        script::Token t = tokens.get_token(at);
        const char* text = tokens.text();
        switch (t) {
        case tok::unrecognised:
            if (text[0] == '@' && text[1] != 0) return variable_value();
            break;
        case tok::number: return tokens.token_value;
        case tok::quoted: return string_comparison();
        case tok::letter: return (unsigned char)text[0];
        case tok::word:
            if (script::is_letter((unsigned char)text[0]) && !script::is_letter((unsigned char)text[1])) {
                int32_t code = script::to_upper((unsigned char)text[0]);
                at.reader().unreadstr(text + 1);
                return code;
            }
            break;
        case tok::op_quote: return character_literal();
        case tok::op_minus: return int32_t(0u - uint32_t(expr(255)));
        case tok::op_not: return expr(255) == 0;
        case tok::op_lparen: {
            int32_t value = expr(254);
            script::Token close = tokens.get_token(at);
            if (close != tok::op_rparen) tokens.unget_token(close);
            return value;
        }
        default: break;
        }
        syntax_unexpected(at.run, "%s", tokens.text());
    }
};

}  // namespace

int32_t eval_expr(Cursor& at, int level) { return Evaluator{at, at.tokens()}.expr(level); }

int32_t eval_primary(Cursor& at) { return Evaluator{at, at.tokens()}.primary(); }

int32_t evaluate(Cursor& at) { return eval_expr(at, 255); }

}  // namespace kaplore::script
