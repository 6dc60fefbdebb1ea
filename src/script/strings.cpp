// The quoted-string and file-name readers of the tokenizer, with their substitutions.
#include <cstring>

#include "dos/machine.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/drives.hpp"
#include "script/errors.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "script/variables.hpp"

namespace kaplore::script {

namespace {

// The -1 for any other character is what ends the digit loop of the \x escape in get_str.
int hex_digit(int c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A directory inserted after a text that already ends in a backslash starts over it.
void drop_trailing_backslash(std::string& value) {
    // The length test keeps a lone backslash, which is a root directory and not a separator.
    if (value.size() >= 2 && value.back() == '\\') value.pop_back();
}

}  // namespace

void Tokenizer::substitute_getcwd(Cursor& at, std::string& value) {
    int32_t drive = 0;
    // The unfinished text is set aside while the arguments are parsed; the mark ties the restore
    // to this save.
    std::size_t mark = save_partial(value);
    parse_args(at, {rest_optional(), integer_arg(drive)});
    restore_partial(value, mark);
    auto& machine = run_.machine;
    int query = 0;  // the current drive
    if (drive != 0) {
        int letter = to_upper(drive & 0xFF);
        if (!is_letter(letter)) fatal_error(run_, "Drive specified in @GetCwd() is not a valid drive");
        if (!script::drive_available(run_, letter - 'A'))
            fatal_error(run_, "Drive specified in @GetCwd() is not available");
        // Drives count from 1 here because 0 means the current one: C gives 67 - 65 + 1 = 3.
        query = letter - 'A' + 1;
    }
    std::string dir;
    int previous = machine.current_drive();
    // The directory is asked of the current drive, so another drive is made current for the query
    // and the previous one is set again right after.
    if (query) machine.set_current_drive(query - 1);
    machine.get_cwd(0, dir);
    if (query) machine.set_current_drive(previous);
    if (dir.size() > 254) dir.resize(254);
    drop_trailing_backslash(value);
    // The separator is added here, so "C:\" followed by the directory DOS becomes "C:\DOS".
    value += "\\" + dir;
}

void Tokenizer::append_variable(Cursor& at, std::string& value, bool& after_dir) {
    // Copied, because the token text is shared by the whole tokenizer and the lookup is handed the
    // cursor.
    std::string name = token_text_;
    std::size_t mark = save_partial(value);
    vars::Variable* var = script::lookup_variable(at, name.c_str());
    restore_partial(value, mark);
    if (!var) syntax_unexpected(run_, "%s", name.c_str());
    switch (var->type) {
    case vars::type_integer: value += format_text("%ld", long(var->int_value)); break;
    case vars::type_qstring: value += var->text(); break;
    case vars::type_dir: {
        std::string dir = var->text();
        drop_trailing_backslash(value);
        // A trailing backslash is cut so that the script can write its own separator, but a bare
        // "\" stays. The flag set below tells get_str that a directory came just before.
        if (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
        value += dir;
        after_dir = true;
        break;
    }
    case vars::type_drive: value += char(var->byte_value); break;
    // A byte stands for a small number inside a text.
    case vars::type_byte: value += format_text("%u", unsigned(var->byte_value)); break;
    default: break;  // an action has done its work and has no text
    }
}

OwnedText Tokenizer::get_str(Cursor& at) {
    Reader& reader = *run_.reader;
    unsigned long start_line = reader.line_number;
    reader.skip_blank(at.fd);
    expect(at.fd, "\"");
    std::string value;
    bool after_dir = false;
    auto too_long = [&] {
        // The limit leaves one byte of string_size for the terminator. The text itself can grow
        // freely, so the check runs after each item.
        if (value.size() > std::size_t(string_size - 1))
            fatal_error(run_, "String starting on line %lu exceeds maximum length of %d bytes", start_line,
                        string_size);
    };
    for (;;) {
        // The flag counts for the very next item only, so it is taken over and cleared on each
        // pass.
        bool dir_before = after_dir;
        after_dir = false;
        // Comments are not removed here: inside quotes their marks are ordinary text.
        int c = reader.readch(at.fd, false);
        if (c == '"') break;
        if (c == -1) syntax_unexpected(run_, "Unterminated quoted string starting on line %lu", start_line);
        if (c == '\\') {
            int e = reader.readch(at.fd, false);
            if (e == '"' || e == '@') {
                value += char(e);
            } else if (e == 'x' || e == 'X') {
                // Takes as many hex digits as follow and keeps the low eight bits, so \x141 gives
                // 0x41, the letter A. The first character that is no digit is pushed back as part
                // of the string.
                unsigned v = 0;
                int d, h;
                while ((h = hex_digit(d = reader.readch(at.fd, false))) >= 0) v = v * 16 + unsigned(h);
                reader.unreadch(d);
                value += char(v & 0xFF);
            } else if (e == 'a') {
                value += '\a';
            } else if (e == 'b') {
                value += '\b';
            } else if (e == 'n') {
                value += '\n';
            } else if (e == 'r') {
                value += '\r';
            } else if (e == 't') {
                value += '\t';
            } else if (e == '\\') {
                // After a directory variable that is just "\", an escaped backslash adds nothing:
                // with "\" in the variable, a following \\FILE gives "\FILE" and not two
                // backslashes.
                if (!(dir_before && !value.empty() && value.back() == '\\')) value += '\\';
            } else {
                syntax_unexpected(run_, "%s", "character following \\");
            }
        } else if (c == '@') {
            // The @ is pushed back because get_token reads the word from its start.
            reader.unreadch(c);
            Token t = get_token(at);
            if (t == tok::at_at)
                value += '@';
            else if (t == tok::getcwd)
                substitute_getcwd(at, value);
            else if (t != tok::unrecognised)
                value += keyword_name(t);
            else
                append_variable(at, value, after_dir);
        } else {
            value += char(c);
        }
        too_long();
    }
    too_long();
    return OwnedText::copy(*run_.mem, value);
}

OwnedText Tokenizer::get_fname(Cursor& at) {
    Reader& reader = *run_.reader;
    std::string name;
    reader.skip_blank(at.fd);
    for (;;) {
        // Unlike in quoted strings, comments are removed here.
        int c = reader.readch(at.fd, true);
        if (c == '@') {
            reader.unreadch(c);
            Token t = get_token(at);
            if (t == tok::at_at) {
                name += '@';
            } else if (t != tok::unrecognised) {
                syntax_unexpected(run_, "%s", token_text_);
            } else {
                std::string var_name = token_text_;
                std::size_t mark = save_partial(name);
                vars::Variable* var = script::lookup_variable(at, var_name.c_str());
                restore_partial(name, mark);
                // Only text and directory variables can be part of a file name; an integer, drive
                // or byte variable is a syntax error.
                if (!var || (var->type != vars::type_qstring && var->type != vars::type_dir))
                    syntax_unexpected(run_, "%s", var_name.c_str());
                name += var->text();
            }
        } else if (c != -1 && is_fname_char(c)) {
            name += char(c);
        } else {
            // The character that ends the name belongs to whatever is read next. A name still
            // empty here is an error, even if a variable with an empty text was read.
            reader.unreadch(c);
            if (name.empty()) syntax_unexpected(run_, "%s", "");
            break;
        }
        if (name.size() > std::size_t(fname_size)) fatal_error(run_, "filename too long");
    }
    return OwnedText::copy(*run_.mem, name);
}

}  // namespace kaplore::script
