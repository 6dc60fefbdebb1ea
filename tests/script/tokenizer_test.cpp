// Tokens, the token readers and their messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run.hpp"
#include "script/context.hpp"
#include "script/keywords.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "script/variables.hpp"
#include "support/script_run.hpp"

namespace kaplore {
namespace {

using testing::ScriptRun;
namespace tok = script::tok;

// Opens a script but does not run its statements, so each test can draw tokens from the run's own
// tokenizer and look at its state in between. The position is kept by the run, which is why a new
// cursor can be built for each call.
struct Tokens {
    explicit Tokens(const std::string& text) : r(text) { EXPECT_EQ(r.open(), -1); }
    script::Tokenizer& t() { return *r.run->tokens; }
    script::Token next() {
        script::Cursor at{*r.run, r.fd, *r.run->ctx};
        return t().get_token(at);
    }
    script::OwnedText fname() {
        script::Cursor at{*r.run, r.fd, *r.run->ctx};
        return t().get_fname(at);
    }
    std::string text() { return t().text(); }
    // Reads raw characters past the tokenizer to show exactly where the last token stopped. It
    // empties the script, so it has to be the last step of a test.
    std::string rest() {
        std::string got;
        for (int c; (c = r.run->reader->readch(r.fd, true)) != -1;) got += char(c);
        return got;
    }
    // Runs `body` and returns the report the run ended with.
    template <class F>
    std::string ends_with(F body) {
        // A fatal report leaves the tokenizer as a RunEnded exception, and its text is fetched
        // afterwards. If body returns normally the placeholder text is returned instead, so an
        // error that fails to appear shows up as a mismatch.
        try {
            body();
        } catch (const run::RunEnded&) {
            return r.report();
        }
        return "(no report)";
    }
    ScriptRun r;
};

// A name's row is usually, but not always, the token number it yields: @ENDSIMULATE is row 162 and
// token 162, while @FILEATTR stands in row 163 and yields 142.
TEST(KeywordTable, RowsNamesAndClasses) {
    EXPECT_EQ(script::keyword_count, 165);
    EXPECT_STREQ(script::keyword(0).name, "INVALID KEYWORD");
    EXPECT_EQ(script::keyword(0).cls, 9);
    EXPECT_STREQ(script::keyword(44).name, "STRING");
    EXPECT_EQ(script::keyword(45).cls, 0);
    EXPECT_EQ(script::keyword(17).cls, 7);
    EXPECT_EQ(script::keyword(61).cls, 7);
    EXPECT_EQ(script::keyword(27).cls, 6);
    EXPECT_EQ(script::keyword(5).cls, 9);
    EXPECT_EQ(script::keyword(162).length, 12);
    EXPECT_STREQ(script::keyword(163).name, "@FILEATTR");
    EXPECT_STREQ(script::keyword(151).name, "@GETCWD");
    // These rows are a sample of the empty ones; the count of named rows below covers the rest.
    for (int empty : {19, 20, 34, 39, 41, 42, 51, 63, 92, 100, 103, 114, 137, 140, 149, 150, 155, 158, 164}) {
        EXPECT_EQ(script::keyword(empty).name, nullptr) << empty;
        EXPECT_EQ(script::keyword(empty).length, 0) << empty;
        EXPECT_EQ(script::keyword(empty).cls, 9) << empty;
    }
    int named = 0;
    // Row 0 is left out because its name is a placeholder. That leaves 164 rows, of which 124 must
    // have names.
    for (int row = 1; row < 165; ++row) named += script::keyword(row).name != nullptr;
    EXPECT_EQ(named, 164 - 40);  // 39 empty rows and the nameless label row
}

// Case does not matter, and short forms give the token of the full keyword: @F and @file are both
// 13.
TEST(Tokenizer, KeywordsAndAliases) {
    struct Case {
        const char* word;
        script::Token token;
    } cases[] = {
        {"@file", 13},
        {"@F", 13},
        {"@GetQString", 127},
        {"@GetDir", 16},
        {"@Welcome", 115},
        {"@EndWelcome", 116},
        {"@S", 46},
        {"@O", 21},
        {"@A", 49},
        {"@FileAttr", 142},
        {"@@", 27},
        {"@Goto", 148},
        {"@DefineProject", 4},
        {"@ENDSIMULATE", 162},
    };
    for (const auto& c : cases) {
        Tokens in(c.word);
        EXPECT_EQ(in.next(), c.token) << c.word;
    }
}

// Token 0 means an @ word that is no keyword. The "@!" after a name is consumed with it, so
// reading goes on at XYZ; at the start of a word it is skipped as well. A second @ ends a name
// too, so "@A@B" needs no space.
TEST(Tokenizer, VariableNamesEndAtNonAlphanumerics) {
    Tokens in("@MYVAR@!XYZ");
    EXPECT_EQ(in.next(), 0);
    EXPECT_EQ(in.text(), "@MYVAR");
    EXPECT_EQ(in.rest(), "XYZ");

    Tokens lone("@ x");
    EXPECT_EQ(lone.next(), 0);
    EXPECT_EQ(lone.text(), "@");

    Tokens joined("@A@B");
    EXPECT_EQ(joined.next(), 49);  // @A is the alias of @APPENDTO
    EXPECT_EQ(joined.next(), 0);
    EXPECT_EQ(joined.text(), "@B");

    Tokens skipped("@!@X");
    EXPECT_EQ(skipped.next(), 0);
    EXPECT_EQ(skipped.text(), "@X");
}

// K multiplies by 1024, but M by 1024 * 1000, so 2M is 2048000. A minus sign that touches the
// digits belongs to the number, while one followed by a space is an operator. The smallest 32-bit
// value must be read without overflowing on its positive half.
TEST(Tokenizer, Numbers) {
    Tokens in("-12K 2M 7 - 5 -2147483648 ");
    EXPECT_EQ(in.next(), tok::number);
    EXPECT_EQ(in.t().token_value, -12288);
    EXPECT_EQ(in.next(), tok::number);
    EXPECT_EQ(in.t().token_value, 2048000);
    EXPECT_EQ(in.next(), tok::number);
    EXPECT_EQ(in.t().token_value, 7);
    EXPECT_EQ(in.next(), tok::op_minus);
    EXPECT_EQ(in.next(), tok::number);
    EXPECT_EQ(in.t().token_value, 5);
    EXPECT_EQ(in.next(), tok::number);
    EXPECT_EQ(in.t().token_value, INT32_MIN);
}

// A word with a colon is a label only when it starts in the first column, and its text then loses
// the colon. One leading space is enough to make "NOT:" an ordinary word, as is another word
// before it for "MID:". LAST needs no newline after it.
TEST(Tokenizer, WordsLettersAndLabels) {
    Tokens in("START: x\nA\n NOT: MID: word\nLAST:");
    EXPECT_EQ(in.next(), tok::label_def);
    EXPECT_EQ(in.text(), "START");
    EXPECT_EQ(in.next(), tok::letter);
    EXPECT_EQ(in.text(), "x");
    EXPECT_EQ(in.next(), tok::letter);
    EXPECT_EQ(in.next(), tok::word);
    EXPECT_EQ(in.text(), "NOT:");
    EXPECT_EQ(in.next(), tok::word);
    EXPECT_EQ(in.text(), "MID:");
    EXPECT_EQ(in.next(), tok::word);
    EXPECT_EQ(in.next(), tok::label_def);
    EXPECT_EQ(in.text(), "LAST");
    EXPECT_EQ(in.next(), tok::end_of_script);
}

// The longer operator wins, so ">=" is 299 and not 297 followed by "=". The list has no 296. A
// single "=" and a "[" that starts neither "[=" nor "[!" give 0.
TEST(Tokenizer, Operators) {
    Tokens in("/ * % + > < >= <= != == & ^ | && || ( ) [= ' [! ! ? : = [x");
    std::vector<script::Token> expected = {292, 293, 294, 295, 297, 298, 299, 300, 301, 302, 303, 304, 305,
                                           306, 307, 308, 309, 310, 311, 312, 313, 314, 315, 0,   0};
    for (script::Token want : expected) EXPECT_EQ(in.next(), want);
}

// There is one slot for a token pushed back. Pushing a second before the first has been read again
// ends the run with a diagnostic instead of losing a token.
TEST(Tokenizer, OnlyOneTokenCanBePushedBack) {
    Tokens in("");
    in.t().unget_token(5);
    EXPECT_EQ(in.ends_with([&] { in.t().unget_token(6); }), "diagnostic: unget_token");
}

// The limit includes the @: 254 characters in total are accepted, 255 are not.
TEST(Tokenizer, LongAtWordIsUnterminated) {
    Tokens in("@" + std::string(254, 'A'));
    EXPECT_EQ(in.ends_with([&] { in.next(); }), "Unterminated string");
    Tokens fits("@" + std::string(253, 'A'));
    EXPECT_EQ(fits.next(), 0);
}

// The raw literals hold the text as the script has it. "\x" takes two hexadecimal digits in either
// case, and comment marks inside quotes are plain text. "@@" becomes one @, and a keyword such as
// @ENDIF is left as written instead of being treated as an unknown variable.
TEST(Tokenizer, QuotedStringEscapes) {
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {R"("C:\\TEMP\x41")", "C:\\TEMPA"},
        {R"("say \"hi\" \@ \t.")", "say \"hi\" @ \t."},
        {R"("/* not a comment */ // nor this")", "/* not a comment */ // nor this"},
        {R"("@@ and @ENDIF")", "@ and @ENDIF"},
        {R"("\x4a\x4B!")", "JK!"},
    };
    for (const auto& c : cases) {
        Tokens in(c.text);
        EXPECT_EQ(in.next(), tok::quoted) << c.text;
        EXPECT_EQ(in.t().string_value(), c.value) << c.text;
    }
}

TEST(Tokenizer, QuotedStringErrors) {
    Tokens bad("\n\"a\\q\"");
    EXPECT_EQ(bad.ends_with([&] { bad.next(); }),
              "Line: 2 Syntax Error: \n\"character following \\\" was not expected");
    Tokens open("\n\n\"never closed\n");
    EXPECT_EQ(open.ends_with([&] { open.next(); }),
              "Line: 4 Syntax Error: \n\"Unterminated quoted string starting on line 3\" was not expected");
    Tokens too_long("\"" + std::string(500, 'x') + "\"");
    EXPECT_EQ(too_long.ends_with([&] { too_long.next(); }),
              "String starting on line 1 exceeds maximum length of 500 bytes");
    // The longest string accepted has 499 characters; 500 already give the message above.
    Tokens fits("\"" + std::string(499, 'x') + "\"");
    EXPECT_EQ(fits.next(), tok::quoted);
    EXPECT_EQ(fits.t().string_value().size(), 499u);
}

// No project block runs in these tests, so @NAME is given its text here, and @D is added as a
// directory variable whose value each test chooses.
struct Substitution : Tokens {
    explicit Substitution(const std::string& text, const char* dir) : Tokens(text) {
        auto* var = vars::insert_var(*r.run, r.run->ctx->table, "@D", vars::type_dir, 0);
        vars::set_text(*r.run, *var, dir);
        vars::set_text(*r.run, *vars::find_variable(r.run->ctx->table, "@NAME"), "Demo");
    }
};

// A directory value brings its own backslashes, and a doubled one at either join is reduced to
// one: "\SUB\" before "\FILE" gives "\SUB\FILE". At the end of the string the trailing backslash
// is dropped, so the third row ends in SUB.
TEST(Tokenizer, DirectorySubstitutionsJoinBackslashes) {
    struct Case {
        const char* text;
        const char* dir;
        const char* value;
    } cases[] = {
        {R"("C:@D\\FILE")", "\\SUB\\", "C:\\SUB\\FILE"},
        {R"("C:@D\\FILE")", "\\", "C:\\FILE"},
        {R"("C:\\@D")", "\\SUB\\", "C:\\SUB"},
        {R"("@NAME is @OUTDRIVE@!:")", "\\", "Demo is @:"},
    };
    for (const auto& c : cases) {
        Substitution in(c.text, c.dir);
        // The drive letter is made an @ to show that substituted text is not scanned again: it
        // appears as it is and does not start another variable.
        vars::find_variable(in.r.run->ctx->table, "@OUTDRIVE")->byte_value = '@';
        EXPECT_EQ(in.next(), tok::quoted) << c.text;
        EXPECT_EQ(in.t().string_value(), c.value) << c.text;
    }
}

// Unlike a directory variable, the result of @GETCWD is not joined to the text around it. The
// root's backslash and the escaped one both remain, giving two before the X. The errors keep an
// impossible drive, 3, apart from one that could exist but does not, Q.
TEST(Tokenizer, GetCwdInsideAString) {
    Tokens in(R"("C:@GETCWD()\\X")");
    EXPECT_EQ(in.next(), tok::quoted);
    EXPECT_EQ(in.t().string_value(), "C:\\\\X");
    Tokens bad(R"x("@GETCWD(3)")x");
    EXPECT_EQ(bad.ends_with([&] { bad.next(); }), "Drive specified in @GetCwd() is not a valid drive");
    Tokens absent(R"x("@GETCWD('Q')")x");
    EXPECT_EQ(absent.ends_with([&] { absent.next(); }), "Drive specified in @GetCwd() is not available");
}

// A quoted string whose built-in reads a quoted string of its own, `depth` levels deep, each
// level holding `width` characters before the nested call.
std::string nested_strings(int depth, int width) {
    // The innermost level is the plain string "y". Each level outside it wraps the one below in
    // @STRHEAD(..., 1), which keeps only the first character.
    if (depth == 0) return "\"y\"";
    return "\"" + std::string(std::size_t(width), 'x') + "@STRHEAD(" + nested_strings(depth - 1, width) + ", 1)\"";
}

// The text read so far at each level is saved while the nested string is read. Three levels of 400
// characters fit, five of 450 do not. Each inner result shrinks to its first character, an x, so
// the outer string has 401. The save area must be back at 0 afterwards.
TEST(Tokenizer, NestedSubstitutionsShareTheSaveArea) {
    Tokens fits(nested_strings(3, 400));
    EXPECT_EQ(fits.next(), tok::quoted);
    EXPECT_EQ(fits.t().string_value(), std::string(400, 'x') + "x");
    EXPECT_EQ(fits.t().substitution_used(), 0);
    Tokens deep(nested_strings(5, 450));
    EXPECT_EQ(deep.ends_with([&] { deep.next(); }), "Exceeded maximum recursion space for argument processing");
}

TEST(Tokenizer, MissingVariableInAString) {
    Tokens in("\"x @NOSUCH y\"");
    EXPECT_EQ(in.ends_with([&] { in.next(); }), "Line: 1 Syntax Error: \n\"@NOSUCH\" was not expected");
}

// The name passed in appears only in the messages. Each failing read ends its run, so every
// message after the first gets a script of its own.
TEST(Tokenizer, ReadNumberRangesAndMessages) {
    Tokens in("5 70000 -3 x");
    EXPECT_EQ(in.t().read_number(in.r.fd, "@Size", 0, 10), 5);
    EXPECT_EQ(in.ends_with([&] { in.t().read_number(in.r.fd, "@Size", 0, 65535); }),
              "70000 is too high for @Size -- number may be at most 65535");
    Tokens low("-3 ");
    EXPECT_EQ(low.ends_with([&] { low.t().read_number(low.r.fd, "@Size", 0, 9); }),
              "-3 is too low for @Size -- number must be at least 0");
    Tokens none("x");
    EXPECT_EQ(none.ends_with([&] { none.t().read_number(none.r.fd, "@Size", 0, 9); }),
              "Line: 1 Syntax Error: \n\"a number\" expected but not found");
}

// Words end at white space, and leading blanks are skipped. A last word with nothing after it is
// not returned, so the result is empty although characters were there.
TEST(Tokenizer, ReadWordAndExpect) {
    Tokens in("  one two\t(x");
    EXPECT_STREQ(in.t().read_word(in.r.fd).c_str(), "one");
    EXPECT_STREQ(in.t().read_word(in.r.fd).c_str(), "two");
    EXPECT_EQ(in.ends_with([&] { in.t().expect(in.r.fd, "(="); }),
              "Line: 1 Syntax Error: \n\"(=\" expected but not found");
    Tokens at_end("last");
    EXPECT_FALSE(at_end.t().read_word(at_end.r.fd));
}

// The "@!" separates the variable from the rest of the name, which ends at the first blank. A
// quote cannot start a name, so the third case fails with an empty one, and a keyword is refused
// instead of being taken as text.
TEST(Tokenizer, FileNamesWithSubstitution) {
    Substitution in("@D@!README.TXT rest", "\\DOC\\");
    EXPECT_STREQ(in.fname().c_str(), "\\DOC\\README.TXT");
    Substitution kw("@ENDIF", "\\");
    EXPECT_EQ(kw.ends_with([&] { kw.fname(); }),
              "Line: 1 Syntax Error: \n\"@ENDIF\" was not expected");
    Substitution empty("  \"x\"", "\\");
    EXPECT_EQ(empty.ends_with([&] { empty.fname(); }),
              "Line: 1 Syntax Error: \n\"\" was not expected");
    Substitution longer(std::string(257, 'A'), "\\");
    EXPECT_EQ(longer.ends_with([&] { longer.fname(); }), "filename too long");
}

struct Args : Tokens {
    using Tokens::Tokens;
    int parse(std::initializer_list<script::Arg> args) {
        // Messages name the function by the tokenizer's current text, which here has to be set by
        // hand because no @TEST token was read.
        t().set_text("@TEST");
        script::Cursor at{*r.run, r.fd, *r.run->ctx};
        return t().parse_args(at, args);
    }
};

TEST(ParseArgs, KindsAndOptionalTail) {
    Args in("(\"s\", 2 + 3, x, 7) after");
    script::OwnedText s;
    int32_t n = 0;
    uint8_t letter = 0;
    uint16_t small = 0;
    // The result counts the arguments that were given values, and reading stops right behind the
    // closing parenthesis.
    EXPECT_EQ(
        in.parse({script::string_arg(s), script::integer_arg(n), script::letter_arg(letter), script::small_arg(small)}),
        4);
    EXPECT_STREQ(s.c_str(), "s");
    EXPECT_EQ(n, 5);
    EXPECT_EQ(letter, 'x');
    EXPECT_EQ(small, 7);
    EXPECT_EQ(in.rest(), " after");

    // Arguments after rest_optional may be left out, and their variables then keep what they held:
    // a stays 99. The marker itself is not counted, so the result is 1.
    Args skipped("(,5)");
    int32_t a = 99, b = 0;
    EXPECT_EQ(skipped.parse({script::rest_optional(), script::integer_arg(a), script::integer_arg(b)}), 1);
    EXPECT_EQ(a, 99);
    EXPECT_EQ(b, 5);

    Args shorter("(1)");
    int32_t c = 0, d = 42;
    EXPECT_EQ(shorter.parse({script::integer_arg(c), script::rest_optional(), script::integer_arg(d)}), 1);
    EXPECT_EQ(d, 42);
}

// The wording depends on what was found: a number where a string is due gives one message, a
// variable of the wrong type another. A value that is too large for its argument is reported with
// the allowed range.
TEST(ParseArgs, Messages) {
    Args big("(70000)");
    uint16_t small = 0;
    EXPECT_EQ(big.ends_with([&] { big.parse({script::small_arg(small)}); }),
              "Line: 1 Syntax Error: \n\"Argument 1 in @TEST():\nInteger expression result 70000 out of range\n"
              "Must be between 0 and 65535\" was not expected");
    Args number("(5)");
    script::OwnedText s;
    EXPECT_EQ(number.ends_with([&] { number.parse({script::string_arg(s)}); }),
              "Line: 1 Syntax Error: \n\"Quoted string or @QString variable for argument 1 in @TEST()\" expected but "
              "not found");
    Args integer_var("(@TRUE)");
    EXPECT_EQ(integer_var.ends_with([&] { integer_var.parse({script::string_arg(s)}); }),
              "Line: 1 Syntax Error: \n\"Unquoted string constant or @QString variable\nfor argument 1 in @TEST()\" "
              "expected but not found");
    Args letter_var("(@NAME)");
    uint8_t letter = 0;
    EXPECT_EQ(letter_var.ends_with([&] { letter_var.parse({script::letter_arg(letter)}); }),
              "Line: 1 Syntax Error: \n\"Single letter or @Drive or @Byte variable\nfor argument 1 in @TEST()\" "
              "expected but not found");
}

}  // namespace
}  // namespace kaplore
