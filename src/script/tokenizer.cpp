/*
 * Produces one token per call and leaves its text in a buffer that the next read overwrites. A
 * pushed-back token is handed out first; otherwise the first character after blanks chooses the
 * @-word, number, word, quoted string or operator path. These paths put back the character that
 * ended the token, so the next reader starts exactly there. Statement handlers call the number,
 * word and punctuation readers directly, and those take characters from the reader without looking
 * at a pushed-back token. Partial texts are stacked in a separate fixed-size area.
 */
#include "script/tokenizer.hpp"

#include <climits>
#include <cstring>
#include <optional>

#include "run/run.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/expr.hpp"
#include "script/reader.hpp"
#include "script/variables.hpp"

namespace kaplore::script {

namespace {
constexpr int max_at_word = 255;  // "@" and 254 more end the word with a fatal error
}

bool is_fname_char(int c) {
    if (is_alnum(c) || c >= 0x80) return true;  // the code page's national letters and signs
    // strchr also matches the terminating zero of the list, so without c > 0 a zero character
    // would pass as part of a file name.
    return c > 0 && std::strchr(".:\\/$&#@!%'`()-{}_*?~^", c) != nullptr;
}

Tokenizer::Tokenizer(run::Run& run) : run_(run) {}

void Tokenizer::set_text(const char* text) {
    // strncpy adds no terminator when the text fills all 256 characters; the buffer has one byte
    // more for it, and longer text is cut.
    std::strncpy(token_text_, text, text_size);
    token_text_[text_size] = 0;
}

// There is a single slot, so a second push before the next get_token is fatal. Only the token is
// kept, not its text: text() still fits it only if nothing was read in between.
Token Tokenizer::unget_token(Token t) {
    if (pushed_) fatal_error(run_, "diagnostic: unget_token");
    pushed_token_ = t;
    pushed_ = true;
    return t;
}

Token Tokenizer::get_token(Cursor& at) {
    if (pushed_) {
        pushed_ = false;
        return pushed_token_;
    }
    Reader& reader = *run_.reader;
    int c;
    // A lone "@!" separates and is skipped; a run of them is skipped here, not by recursion.
    std::optional<Token> at_word;
    do {
        token_text_[0] = 0;
        reader.skip_blank(at.fd);
        c = reader.readch(at.fd, true);
        if (c != '@') break;
        at_word = read_at_word(at.fd);
    } while (!at_word);
    if (at_word) return *at_word;
    // Taken before the rest of the word is read, because a label counts only if its first
    // character stood at the line start.
    bool at_start = reader.at_line_start;
    if (c == -1) return tok::end_of_script;

    if (is_digit(c) || c == '-') {
        bool number = is_digit(c);
        // A minus belongs to the number only when a digit follows directly: "-5" is one number, "-
        // 5" starts with op_minus, and "3-2" gives the numbers 3 and -2.
        if (!number) number = is_digit(reader.peekch(at.fd));
        if (number) {
            reader.unreadch(c);
            int32_t value = read_number(at.fd, "Token", INT32_MIN, INT32_MAX);
            // The text becomes the computed value in decimal, so "2K" leaves "2048" here.
            std::snprintf(token_text_, sizeof token_text_, "%ld", long(value));
            return tok::number;
        }
    }

    if (is_letter(c)) {
        reader.unreadch(c);
        // read_word stops only at a blank or the end, so a label's colon is still in the text. Its
        // returned copy is not used, being empty when the word ends the script.
        read_word(at.fd);  // the text stays in token_text
        std::size_t length = std::strlen(token_text_);
        if (length == 1) return tok::letter;
        if (at_start && token_text_[length - 1] == ':') {
            token_text_[length - 1] = 0;
            return tok::label_def;
        }
        return tok::word;
    }

    if (c == '"') {
        reader.unreadch(c);
        OwnedText value = get_str(at);
        string_value_ = value.c_str();
        set_text(value.c_str());
        return tok::quoted;
    }

    return read_operator(at.fd, c);
}

std::optional<Token> Tokenizer::read_at_word(int fd) {
    Reader& reader = *run_.reader;
    std::size_t length = 0;
    token_text_[length++] = '@';
    int c;
    for (;;) {
        c = reader.readch(fd, true);
        if (!is_alnum(c)) break;
        // Stored in upper case, so the keyword lookup does not depend on how the script spells it.
        token_text_[length++] = char(to_upper(c));
        if (length >= std::size_t(max_at_word)) {
            token_text_[length] = 0;
            fatal_error(run_, "Unterminated string");
        }
    }
    token_text_[length] = 0;
    if (length == 1 && c == '@') {
        std::strcpy(token_text_, "@@");
        return tok::at_at;
    }
    if (length == 1 && c == '!') return std::nullopt;
    // A separator straight after the word is swallowed with it. Otherwise both characters go back,
    // the later one first, so that "@A@B" is read on from the second "@".
    if (c == '@') {
        int next = reader.readch(fd, true);
        if (next != '!') {
            reader.unreadch(next);
            reader.unreadch('@');
        }
    } else {
        reader.unreadch(c);
    }
    return find_keyword(token_text_, length);
}

Token Tokenizer::read_operator(int fd, int c) {
    Reader& reader = *run_.reader;
    token_text_[0] = char(c);
    token_text_[1] = 0;
    auto second = [&](int wanted) {
        int next = reader.readch(fd, true);
        if (next == wanted) {
            token_text_[1] = char(next);
            token_text_[2] = 0;
            return true;
        }
        reader.unreadch(next);
        return false;
    };
    switch (c) {
    case '/': return tok::op_div;
    case '*': return tok::op_mul;
    case '%': return tok::op_mod;
    case '+': return tok::op_plus;
    case '-': return tok::op_minus;
    case '>': return second('=') ? tok::op_ge : tok::op_gt;
    case '<': return second('=') ? tok::op_le : tok::op_lt;
    case '!': return second('=') ? tok::op_ne : tok::op_not;
    // A single "=" is no operator; a statement that needs one reads it with expect.
    case '=': return second('=') ? tok::op_eq : tok::unrecognised;
    case '&': return second('&') ? tok::op_land : tok::op_and;
    case '|': return second('|') ? tok::op_lor : tok::op_or;
    case '^': return tok::op_xor;
    case '(': return tok::op_lparen;
    case ')': return tok::op_rparen;
    case '\'': return tok::op_quote;
    case '?': return tok::op_question;
    case ':': return tok::op_colon;
    case '[': {
        int next = reader.readch(fd, true);  // always consumed
        token_text_[1] = next == -1 ? 0 : char(next);
        token_text_[2] = 0;
        if (next == '=') return tok::op_in;
        if (next == '!') return tok::op_notin;
        return tok::unrecognised;
    }
    default: return tok::unrecognised;
    }
}

int32_t Tokenizer::read_number(int fd, const char* name, int32_t min, int32_t max) {
    Reader& reader = *run_.reader;
    reader.skip_blank(fd);
    // Unsigned, so overflow wraps instead of being undefined, and the range check sees the wrapped
    // value. It also lets -2147483648 through, whose digits alone do not fit int32_t.
    uint32_t value = 0;
    bool negative = false;
    if (reader.peekch(fd) == '-') {
        reader.readch(fd, true);
        negative = true;
    }
    if (!is_digit(reader.peekch(fd))) syntax_expected(run_, "%s", "a number");
    int c;
    while (is_digit(c = reader.readch(fd, true))) value = value * 10 + uint32_t(c - '0');
    if (c == 'K' || c == 'k') {
        value *= 1024u;
    } else if (c == 'M' || c == 'm') {
        // M is 1000 times K, not 1024 times: "2M" gives 2048000.
        value *= 1024000u;
    } else if (c == -1) {
        // The end of the script right after the digits: the number is -1, unsigned and
        // unchecked (so a script's last line "@INDISKBELL = 0" leaves the bell on).
        reader.unreadch(c);
        return -1;
    } else {
        reader.unreadch(c);
    }
    if (negative) value = 0u - value;
    int32_t result = int32_t(value);
    if (result < min)
        fatal_error(run_, "%ld is too low for %s -- number must be at least %ld", long(result), name, long(min));
    if (result > max)
        fatal_error(run_, "%ld is too high for %s -- number may be at most %ld", long(result), name, long(max));
    token_value = result;
    return result;
}

OwnedText Tokenizer::read_word(int fd) {
    Reader& reader = *run_.reader;
    reader.skip_blank(fd);
    std::size_t length = 0;
    int c = 0;
    while (length < 255) {
        c = reader.readch(fd, true);
        if (c == -1 || is_blank(c)) break;
        token_text_[length++] = char(c);
    }
    token_text_[length] = 0;
    if (c == -1) {
        reader.unreadch(-1);
        return {};
    }
    // At 255 characters the last one read is already stored and must not go back; in a shorter
    // word c is the blank that ended it.
    if (length < 255) reader.unreadch(c);
    return OwnedText::copy(*run_.mem, token_text_);
}

void Tokenizer::expect(int fd, const char* text) {
    Reader& reader = *run_.reader;
    reader.skip_blank(fd);
    // Blanks are skipped only before the text; inside it each character must match exactly, case
    // included. The cast keeps bytes above 127 comparable with the reader's values.
    for (const char* p = text; *p; ++p)
        if (reader.readch(fd, true) != (unsigned char)*p) syntax_expected(run_, "%s", text);
}

// Works as a stack: with the top at 0, saving "abc" returns mark 0 and moves the top to 4,
// terminator included. Texts must be restored in reverse order, since restoring a mark frees
// everything above it.
std::size_t Tokenizer::save_partial(const std::string& text) {
    if (substitution_area_.empty()) substitution_area_.assign(substitution_size, '\0');
    std::size_t mark = std::size_t(substitution_top_);
    if (mark + text.size() + 1 > std::size_t(substitution_size))
        fatal_error(run_, "Exceeded maximum recursion space for argument processing");
    std::memcpy(&substitution_area_[mark], text.c_str(), text.size() + 1);
    substitution_top_ += int(text.size() + 1);
    return mark;
}

void Tokenizer::restore_partial(std::string& text, std::size_t mark) {
    text.assign(&substitution_area_[mark]);
    substitution_top_ = int(mark);
}

}  // namespace kaplore::script
