// The tokenizer: turns the reader's characters into tokens, and the readers that statement
// handlers call for the parts of a statement that are not tokens (numbers, words, file
// names, quoted strings, punctuation, built-in argument lists).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "script/cursor.hpp"
#include "script/keywords.hpp"
#include "script/owned_text.hpp"

namespace kaplore::run {
class Run;
}

namespace kaplore::script {

// Argument kinds of parse_args.
enum ArgKind : int { arg_rest_optional = 0, arg_letter = 1, arg_small = 2, arg_string = 5, arg_integer = 7 };

struct Arg {
    ArgKind kind;
    void* destination;
};
inline Arg rest_optional() { return {arg_rest_optional, nullptr}; }
inline Arg letter_arg(uint8_t& d) { return {arg_letter, &d}; }
inline Arg small_arg(uint16_t& d) { return {arg_small, &d}; }
inline Arg string_arg(OwnedText& d) { return {arg_string, &d}; }
inline Arg integer_arg(int32_t& d) { return {arg_integer, &d}; }

class Tokenizer {
public:
    static constexpr int text_size = 256;
    static constexpr int substitution_size = 2000;
    static constexpr int string_size = 500;
    static constexpr int fname_size = 256;

    explicit Tokenizer(run::Run& run);

    // The readers that look variables up take the cursor: a built-in named in a quoted string
    // or an argument list reads its own arguments from there.
    Token get_token(Cursor& at);
    OwnedText get_fname(Cursor& at);
    OwnedText get_str(Cursor& at);
    int parse_args(Cursor& at, std::initializer_list<Arg> args);

    Token unget_token(Token t);
    bool has_pushed_token() const { return pushed_; }
    void clear_pushed_token() { pushed_ = false; }

    int32_t read_number(int fd, const char* name, int32_t min, int32_t max);
    OwnedText read_word(int fd);
    void expect(int fd, const char* text);

    // The text of the last token, at most 256 characters.
    const char* text() const { return token_text_; }
    void set_text(const char* text);
    // The whole value of the last quoted string read by get_token (it may be longer than text()).
    const std::string& string_value() const { return string_value_; }

    int32_t token_value = 0;
    // Expressions and built-in calls open now (script/nesting.hpp).
    int nesting_depth = 0;

    // The 2000-byte area where partial texts wait while a substitution runs.
    void reset_substitution_area() { substitution_top_ = 0; }
    int substitution_used() const { return substitution_top_; }

private:
    // The word after "@"; nothing for the separator "@!".
    std::optional<Token> read_at_word(int fd);
    Token read_operator(int fd, int c);
    std::size_t save_partial(const std::string& text);
    void restore_partial(std::string& text, std::size_t mark);
    void substitute_getcwd(Cursor& at, std::string& value);
    void append_variable(Cursor& at, std::string& value, bool& after_dir);

    run::Run& run_;
    char token_text_[text_size + 1] = {};
    std::string string_value_;
    Token pushed_token_ = 0;
    bool pushed_ = false;
    std::string substitution_area_;
    int substitution_top_ = 0;
};

// Letters, digits, . : \ / $ & # @ ! % ' ` ( ) - { } _ * ? ~ ^ and the bytes 80h-FFh (national
// letters of the code page, byte 255 among them).
bool is_fname_char(int c);

}  // namespace kaplore::script
