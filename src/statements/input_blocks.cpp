#include "statements/input_blocks.hpp"

#include <climits>
#include <string>

#include "run/answers.hpp"
#include "run/run.hpp"
#include "script/conditional.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/interpreter.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "script/variables.hpp"
#include "statements/input_window.hpp"
#include "ui/ui.hpp"

namespace kaplore::statements {

using namespace kaplore::script;  // the language core the statements drive

namespace {

// What differs between the two blocks; the shared functions read it instead of testing which
// keyword started them.
struct BlockKind {
    vars::VarType type;
    Token end;
    const char* variable_expected;
    const char* default_prompt;
    int max_length;
    int char_class;
};

constexpr BlockKind string_block{vars::type_qstring, tok::endstring, "a string variable name", " Enter Text: ", 255,
                                 ui::char_class::any};
constexpr BlockKind integer_block{
    vars::type_integer, tok::endinteger, "a integer variable name", " Enter Number: ", 17, ui::char_class::digits};

// What the block's body set, and the answer that becomes the value.
struct Question {
    // Stays empty unless the body has @Prompt; ask then falls back to the kind's default_prompt.
    std::string prompt;
    // Holds the starting value before the question and the answer after it, as text for numbers
    // too.
    std::string buffer;
};

vars::Variable& target_variable(Cursor& at, const BlockKind& kind) {
    Reader& reader = at.reader();
    int c = reader.readch(at.fd, true);
    while (c != -1 && is_blank(c)) {
        at.run.ui->con_putc(c);
        c = reader.readch(at.fd, true);
    }
    if (c != '@') syntax_expected(at.run, "%s", kind.variable_expected);
    reader.unreadch(c);
    Token t = at.tokens().get_token(at);
    vars::Variable* var = t == tok::unrecognised ? script::lookup_variable(at, at.tokens().text()) : nullptr;
    if (!var || var->type != kind.type) syntax_unexpected(at.run, "%s", at.tokens().text());
    return *var;
}

void read_default(Cursor& at, const BlockKind& kind, Question& q) {
    Tokenizer& tokens = at.tokens();
    tokens.expect(at.fd, "=");
    if (kind.type == vars::type_qstring) {
        OwnedText text = tokens.get_str(at);
        q.buffer = std::string(text.c_str()).substr(0, 255);
    } else {
        q.buffer = std::to_string(tokens.read_number(at.fd, "@Default", INT32_MIN, INT32_MAX));
    }
}

// Reads the body to the end keyword; false when a @Goto abandons the block.
bool read_body(Cursor& at, const BlockKind& kind, Question& q) {
    Reader& reader = at.reader();
    Tokenizer& tokens = at.tokens();
    for (;;) {
        int c = reader.readch(at.fd, true);
        if (c == -1) syntax_unexpected(at.run, "end of file");
        if (c != '@') {
            at.run.ui->con_putc(c);
            continue;
        }
        reader.unreadch(c);
        Token t = tokens.get_token(at);
        if (t == kind.end) return true;
        switch (t) {
        case tok::prompt: {
            tokens.expect(at.fd, "=");
            OwnedText text = tokens.get_str(at);
            q.prompt = std::string(text.c_str()).substr(0, 99);
            break;
        }
        case tok::default_: read_default(at, kind, q); break;
        case tok::goto_:
            tokens.unget_token(t);
            at.run.interp->pending_jump = true;
            return false;
        case tok::end_of_script: syntax_unexpected(at.run, "end of file");
        default:
            if (!execute_verb(at, t, 1) && !script::conditional_statement(at, t))
                syntax_unexpected(at.run, "%s", tokens.text());
        }
    }
}

// Places the input window (at @LocalWindow's position, else at the cursor) and asks.
void ask(run::Run& run, const BlockKind& kind, Question& q, const vars::Variable& var) {
    if (q.prompt.empty()) q.prompt = kind.default_prompt;
    ask_in_input_window(run, q.prompt, q.buffer, kind.max_length, kind.char_class,
                        question_key(run::question::input_prefix, var));
}

void input_block(Cursor& at, const BlockKind& kind) {
    vars::Variable& var = target_variable(at, kind);
    Question q;
    q.buffer = kind.type == vars::type_qstring ? std::string(var.text()).substr(0, 255) : std::to_string(var.int_value);
    if (!read_body(at, kind, q)) return;
    ask(at.run, kind, q, var);
    if (kind.type == vars::type_qstring)
        vars::set_text(at.run, var, q.buffer.c_str());
    else
        var.int_value = entered_number(q.buffer);
    at.run.ui->clear_viewport();
}

}  // namespace

int32_t entered_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    bool negative = false;
    // Takes one sign at most: "-12" goes on to the digits, while "--5" stops at the second '-' and
    // gives 0.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Unsigned, so that a number with too many digits wraps modulo 2^32 instead of overflowing a
    // signed type: "4294967297" gives 1.
    uint32_t value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) value = value * 10 + uint32_t(text[i] - '0');
    // For "-12" the subtraction gives 4294967284, which converts to -12.
    return int32_t(negative ? 0u - value : value);
}

void get_string_block(Cursor& at) { input_block(at, string_block); }
void get_integer_block(Cursor& at) { input_block(at, integer_block); }

}  // namespace kaplore::statements
