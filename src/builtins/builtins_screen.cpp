// Screen built-ins: @LOCALWINDOW, @MOVE, @MOVECSTR, @MOVECCSTR.
#include <algorithm>
#include <climits>

#include "builtins/builtins_functions.hpp"
#include "builtins/builtins_support.hpp"
#include "script/interpreter.hpp"
#include "ui/ui.hpp"

namespace kaplore::builtins::builtin {

using namespace kaplore::vars;  // the variable table and its records, on the floors below

namespace {

using script::integer_arg;
using script::rest_optional;
using script::string_arg;

// Script rows and columns count from the inside of the main frame.
constexpr int first_row = 1, last_row = 23, first_col = 1, last_col = 78;

void f_localwindow(Cursor& at, Variable&) {
    int32_t row = 0, col = 0;
    at.tokens().parse_args(at, {integer_arg(row), integer_arg(col)});
    if (row < 1 || row > 25 || col < 1 || col > 80)
        script::fatal_error(at.run, "Coordinates for @LocalWindow() out of bounds");
    at.run.interp->window_row = int(row);
    at.run.interp->window_col = int(col);
}

void f_move(Cursor& at, Variable& self) {
    int32_t row = 0, col = 0;
    OwnedText text;
    int given = at.tokens().parse_args(at, {integer_arg(row), integer_arg(col), rest_optional(), string_arg(text)});
    int64_t r = int64_t(row) + 1, c = int64_t(col) + 1;
    if (r < first_row || r > last_row)
        script::fatal_error(at.run, "Row argument to %s() too %s", self.name.c_str(), r < first_row ? "low" : "high");
    if (c < first_col || c > last_col)
        script::fatal_error(at.run, "Column argument to %s() too %s", self.name.c_str(),
                            c < first_col ? "low" : "high");
    ui::Ui& u = *at.run.ui;
    u.screen().set_cursor(int(r), int(c));
    if (given >= 3) u.screen().put_string_at(int(r), int(c), text.c_str(), u.screen().get_text_attr());
}

// Where @MOVECSTR (centre false) or @MOVECCSTR writes a text of `length` characters.
ui::CursorPos place_text(int64_t r, int64_t c, int64_t length, bool centre) {
    // Centring puts half the length to the left of c: column 40 with 11 characters starts at 35.
    if (centre) c = std::max<int64_t>(c - length / 2, 0);
    // Shifts a text left if it would pass the right edge: column 75 with 10 characters starts at
    // 68. The left limit is applied afterwards, so a text too long for the row starts at column 1.
    if (c + length > last_col) c = last_col - length;
    if (c < first_col) c = first_col;
    r = std::clamp<int64_t>(r, first_row, last_row);
    return {int(r), int(c)};
}

void write_at(Cursor& at, Variable& self, bool centre) {
    ui::Ui& u = *at.run.ui;
    ui::CursorPos cursor = u.screen().get_cursor();
    constexpr int32_t omitted = INT32_MIN;  // an argument the list left out keeps this
    int32_t given_row = omitted, given_col = omitted, attr = u.screen().get_text_attr();
    OwnedText text;
    at.tokens().parse_args(
        at, {rest_optional(), integer_arg(given_row), integer_arg(given_col), integer_arg(attr), string_arg(text)});
    if (!text) script::fatal_error(at.run, "String argument not specified to %s", self.name.c_str());
    int64_t r = given_row == omitted ? cursor.row : int64_t(given_row) + 1;
    int64_t c = given_col == omitted ? cursor.col : int64_t(given_col) + 1;
    ui::CursorPos place = place_text(r, c, int64_t(text.size()), centre);
    u.screen().put_string_at(place.row, place.col, text.c_str(), uint8_t(attr));
    u.screen().set_cursor(cursor.row, cursor.col);
}

void f_movecstr(Cursor& at, Variable& self) { write_at(at, self, false); }
void f_moveccstr(Cursor& at, Variable& self) { write_at(at, self, true); }

// type_action marks built-ins run for their effect; their handlers set no value in self.
constexpr Entry entries[] = {
    {"@LOCALWINDOW", type_action, f_localwindow},
    {"@MOVE", type_action, f_move},
    {"@MOVECSTR", type_action, f_movecstr},
    {"@MOVECCSTR", type_action, f_moveccstr},
};

}  // namespace

void register_screen_builtins(Run& run, ScriptContext& ctx) {
    register_entries(run, ctx, std::begin(entries), std::end(entries));
}

}  // namespace kaplore::builtins::builtin
