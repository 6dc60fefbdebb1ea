/*
 * Executes assignments and the declarations that introduce variables. assign_statement finds the
 * target by the name in the tokenizer's text, and the target's type decides how the Assigner reads
 * the right-hand side. define_vars_block inserts a variable, puts its name into the tokenizer's
 * text and goes through the same assignment, so initial values follow the same rules. The value
 * readers get a character that was only peeked at, so the branch that handles it must consume it.
 * The error calls are relied on not to return.
 */
#include "script/assign.hpp"

#include <climits>
#include <string>

#include "run/run.hpp"
#include "script/conditional.hpp"
#include "script/context.hpp"
#include "script/drives.hpp"
#include "script/errors.hpp"
#include "script/expr.hpp"
#include "script/interpreter.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "script/variables.hpp"

namespace kaplore::script {

using namespace kaplore::vars;  // the variable table and its records, on the floor below

namespace {


struct Assigner {
    Cursor& at;
    script::Tokenizer& tokens;
    script::Reader& reader;

    // "@NAME" on the right-hand side: the named variable, which must exist.
    Variable& source_variable() {
        script::Token t = tokens.get_token(at);
        if (t != script::tok::unrecognised) syntax_unexpected(at.run, "%s", tokens.text());
        std::string name = tokens.text();
        Variable* source = lookup_variable(at, name.c_str());
        if (!source) syntax_unexpected(at.run, "%s", name.c_str());
        return *source;
    }

    int32_t parenthesised() {
        tokens.expect(at.fd, "(");
        int32_t value = evaluate(at);
        // evaluate stops before this token, which would otherwise be taken as the start of the
        // next statement.
        tokens.get_token(at);  // the closing parenthesis
        return value;
    }

    // Byte targets share this reader, and assign_statement then keeps the low eight bits: 300 is
    // stored as 44.
    int32_t integer_value(int c, const std::string& target) {
        if (c == '@') {
            Variable& source = source_variable();
            if (source.type == type_integer) return source.int_value;
            if (source.type == type_byte) return source.byte_value;
            syntax_expected(at.run, "%s", "An integer or byte variable");
        }
        if (c == '(') return parenthesised();
        if (script::is_digit(c) || c == '-') return tokens.read_number(at.fd, target.c_str(), INT32_MIN, INT32_MAX);
        syntax_unexpected(at.run, "Character '%c'in rvalue for @Integer assignment", c);
    }

    // A quoted string, or the text of a variable of the allowed types.
    void text_value(Variable& target, int c, bool dir) {
        if (c == '@') {
            Variable& source = source_variable();
            bool fits = source.type == type_qstring || (dir && source.type == type_dir);
            if (!fits) syntax_expected(at.run, "%s", dir ? "@Dir or @QString type variable" : "@QString type variable");
            set_text(at.run, target, source.text());  // copies before releasing: @S = @S keeps it
            return;
        }
        if (c != '"') {
            if (dir) syntax_expected(at.run, "%s", "A subdirectory");
            syntax_expected(at.run, "Definition for %s", target.name.c_str());
        }
        script::OwnedText text = tokens.get_str(at);
        adopt_text(at.run, target, text.release());
    }

    // The letter may be written out, computed in parentheses or taken from a drive variable. With
    // only A and C present, F steps down through E and D and is stored as C.
    void drive_value(Variable& target, int c) {
        int letter = script::to_upper(c);
        if (script::is_letter(letter)) {
            reader.readch(at.fd, true);
        } else if (c == '(') {
            letter = script::to_upper(parenthesised() & 0xFF);
        } else if (c == '@') {
            Variable& source = source_variable();
            if (source.type != type_drive) syntax_expected(at.run, "%s", "A drive variable");
            letter = source.byte_value;
        } else {
            syntax_expected(at.run, "%s", "A drive letter or a legal drive specifier");
        }
        // The letter walks down to the nearest present drive ("@" when there is none).
        while (letter >= 'A' && !drive_available(at.run, letter - 'A')) --letter;
        // A value that starts below 'A' skips the walk: a computed 0 is stored as 0, which
        // project_end_checks counts as no drive.
        target.byte_value = uint8_t(letter);
    }
};

}  // namespace

bool assign_statement(Cursor& at, script::Token token) {
    script::Tokenizer& tokens = at.tokens();
    script::Reader& reader = at.reader();
    if (token != script::tok::unrecognised) return false;
    if (reader.peek_next(at.fd) != '=') return false;

    // Copied because reading the value replaces the tokenizer's text.
    const std::string name = tokens.text();
    Variable* target = lookup_variable(at, name.c_str());
    if (!target) script::fatal_error(at.run, "Illegal variable reference: \"%s\"", name.c_str());
    // A read-only variable takes a value only while SIMULATE is nonzero, as inside simulate_block,
    // and only if it is also marked simulatable.
    if (target->has(var_flags::read_only)) {
        bool simulating = require_variable(at.run, at.ctx, "SIMULATE")->int_value != 0;
        if (!simulating || !target->has(var_flags::simulatable))
            syntax_unexpected(at.run, "Setting read-only variable %s", name.c_str());
    }
    tokens.expect(at.fd, "=");
    reader.skip_blank(at.fd);
    int c = reader.peek_next(at.fd);

    Assigner in{at, tokens, reader};
    switch (target->type) {
    case type_integer: target->int_value = in.integer_value(c, name); break;
    case type_byte: target->byte_value = uint8_t(in.integer_value(c, name)); break;
    case type_qstring: in.text_value(*target, c, false); break;
    case type_dir:
        in.text_value(*target, c, true);
        normalize_dir(at.run, *target);
        break;
    case type_drive: in.drive_value(*target, c); break;
    default: syntax_unexpected(at.run, "Setting read-only variable %s", name.c_str());
    }
    return true;
}

// The steps depend on their order: leading blanks go before the cut at the first blank or ";", and
// the drive is tested once it stands at the front. " c:game;old" becomes "C:GAME;OLD", then
// "C:GAME", "GAME" and finally "\GAME\". An empty text becomes a single "\".
void normalize_dir(run::Run& run, Variable& var) {
    std::string text = var.text();
    for (char& ch : text) ch = char(script::to_upper((unsigned char)ch));
    std::size_t start = 0;
    while (start < text.size() && script::is_blank((unsigned char)text[start])) ++start;
    text.erase(0, start);
    std::size_t cut = 0;
    while (cut < text.size() && !script::is_blank((unsigned char)text[cut]) && text[cut] != ';') ++cut;
    text.resize(cut);
    if (text.size() >= 2 && text[1] == ':') text.erase(0, 2);
    if (text.empty() || text.front() != '\\') text.insert(text.begin(), '\\');
    // The line before guarantees at least one character, so back() is valid, and a lone backslash
    // is not doubled.
    if (text.back() != '\\') text.push_back('\\');
    set_text(run, var, text.c_str());
}

namespace {

// 0 means the token declares nothing; define_vars_block tests the result as a condition, so a real
// type must not be 0.
int16_t declared_type(script::Token t) {
    switch (t) {
    case script::tok::integer: return type_integer;
    case script::tok::qstring: return type_qstring;
    case script::tok::dir: return type_dir;
    case script::tok::drive: return type_drive;
    case script::tok::byte: return type_byte;
    default: return 0;
    }
}

}  // namespace

void define_vars_block(Cursor& at) {
    script::Tokenizer& tokens = at.tokens();
    for (;;) {
        script::Token t = tokens.get_token(at);
        if (t == script::tok::endvars) return;
        if (t == script::tok::end_of_script) syntax_unexpected(at.run, "%s", "End of file");
        // The jump is not made here: the token goes back and the flag tells the interpreter, and
        // the declarations after this point are not read now.
        if (t == script::tok::goto_) {
            tokens.unget_token(t);
            at.run.interp->pending_jump = true;
            return;
        }
        if (int16_t type = declared_type(t)) {
            script::OwnedText word = tokens.read_word(at.fd);
            if (!word) syntax_expected(at.run, "%s", "variable identifier");
            std::string name = word.c_str();
            for (char& ch : name) ch = char(script::to_upper((unsigned char)ch));
            if (lookup_variable(at, name.c_str()))
                script::fatal_error(at.run, "Creating duplicate variable with the name %s", name.c_str());
            // The variable must exist before the assignment looks it up, and set_text supplies the
            // name that assign_statement takes its target from.
            insert_var(at.run, at.ctx.table, name.c_str(), type, 0);
            tokens.set_text(name.c_str());
            // Without an "=" this returns false and consumes nothing, so a bare declaration is
            // accepted and the variable stays as inserted.
            assign_statement(at, script::tok::unrecognised);
            continue;
        }
        if (!conditional_statement(at, t)) syntax_unexpected(at.run, "%s", tokens.text());
    }
}

}  // namespace kaplore::script
