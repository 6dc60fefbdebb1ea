// parse_args: the parenthesised argument list of a built-in function.
#include <string>

#include "run/run.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/expr.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "script/variables.hpp"

namespace kaplore::script {

namespace {

// Reads one argument at a time for parse_args, with a method for each sort of destination. The
// error texts give the position and the function's name; the name is held by reference, so it must
// outlive the reader.
struct ArgReader {
    Cursor& at;
    Tokenizer& tokens;
    Reader& reader;
    const std::string& name;

    void letter(int position, uint8_t& destination) {
        if (reader.peek_next(at.fd) == '@') {
            Token t = tokens.get_token(at);
            vars::Variable* var = t == 0 ? script::lookup_variable(at, tokens.text()) : nullptr;
            if (!var || (var->type != vars::type_drive && var->type != vars::type_byte))
                syntax_expected(at.run, "Single letter or @Drive or @Byte variable\nfor argument %d in %s()", position,
                                name.c_str());
            destination = var->byte_value;
            return;
        }
        reader.skip_blank(at.fd);
        destination = uint8_t(reader.readch(at.fd, true));
    }

    // With `small` the result must fit 16 bits without a sign: 65535 passes, 65536 and -1 are
    // reported. parse_args relies on this check when it narrows the value to uint16_t.
    int32_t integer(int position, bool small) {
        int32_t value = script::evaluate(at);
        if (small && (value < 0 || value > 65535))
            syntax_unexpected(
                at.run, "Argument %d in %s():\nInteger expression result %ld out of range\nMust be between 0 and %ld",
                position, name.c_str(), long(value), 65535L);
        // The token that ended the expression goes back as characters where it can.
        Token t = tokens.get_token(at);
        // evaluate leaves the token that stopped it unread, and parse_args looks for the comma or
        // closing parenthesis as characters. A ")" taken here as a token must therefore return to
        // the reader, or the final expect would miss it.
        if (t == tok::op_rparen)
            reader.unreadch(')');
        else if (t == tok::unrecognised)
            reader.unreadstr(tokens.text());
        else
            tokens.unget_token(t);
        return value;
    }

    void string(int position, OwnedText& destination) {
        int c = reader.peek_next(at.fd);
        if (c != '"' && c != '@')
            syntax_expected(at.run, "Quoted string or @QString variable for argument %d in %s()", position,
                            name.c_str());
        if (c == '@') {
            Token t = tokens.get_token(at);
            vars::Variable* var = t == 0 ? script::lookup_variable(at, tokens.text()) : nullptr;
            if (!var || var->type != vars::type_qstring)
                syntax_expected(at.run, "Unquoted string constant or @QString variable\nfor argument %d in %s()",
                                position, name.c_str());
            // The destination gets its own copy, so the variable keeps its text and either can be
            // released alone.
            destination = OwnedText::copy(*at.run.mem, var->text());
            return;
        }
        OwnedText text = tokens.get_str(at);
        if (!text)
            syntax_expected(at.run,
                            "Quoted or unquoted filename constant or @QString variable\nfor argument %d in %s()",
                            position, name.c_str());
        destination = std::move(text);
    }
};

}  // namespace

int Tokenizer::parse_args(Cursor& at, std::initializer_list<Arg> args) {
    // A copy, because reading the arguments replaces the token text while the error messages still
    // need the function's name.
    const std::string name = token_text_;
    Reader& reader = *run_.reader;
    ArgReader in{at, *this, reader, name};
    expect(at.fd, "(");
    bool optional = false;
    int position = 0;
    int read = 0;
    for (const Arg& arg : args) {
        // The marker takes no position and reads nothing; it only makes the arguments after it
        // optional.
        if (arg.kind == arg_rest_optional) {
            optional = true;
            continue;
        }
        ++position;
        int c = reader.skip_blank(at.fd);
        if (read > 0 && c == ',') {
            reader.readch(at.fd, true);
            c = reader.skip_blank(at.fd);
        }
        // An omitted optional argument leaves its destination untouched and is not counted, so the
        // caller must set defaults first. With three optional letters, "(A,,C)" stores A, takes
        // the first comma as separator and the second as the omitted argument, stores C as the
        // third and returns 2.
        if (optional) {
            if (c == ')') break;
            if (c == ',') {
                reader.readch(at.fd, true);
                continue;
            }
        }
        switch (arg.kind) {
        case arg_letter: in.letter(position, *static_cast<uint8_t*>(arg.destination)); break;
        case arg_small: *static_cast<uint16_t*>(arg.destination) = uint16_t(in.integer(position, true)); break;
        case arg_integer: *static_cast<int32_t*>(arg.destination) = in.integer(position, false); break;
        case arg_string: in.string(position, *static_cast<OwnedText*>(arg.destination)); break;
        default: break;
        }
        ++read;
    }
    reader.skip_blank(at.fd);
    expect(at.fd, ")");
    return read;
}

}  // namespace kaplore::script
