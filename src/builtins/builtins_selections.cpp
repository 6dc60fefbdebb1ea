// The selection actions: @FLUSHGROUPS, @SETGROUP, @CLEARGROUP, @FLUSHOPTIONS, @SETOPTION,
// @CLEAROPTION, through the context's f_setgroups and set_option.
#include "builtins/builtins_functions.hpp"
#include "builtins/builtins_support.hpp"
#include "script/selections.hpp"

namespace kaplore::builtins::builtin {

using namespace kaplore::vars;  // the variable table and its records, on the floors below

namespace {

using script::letter_arg;
using script::small_arg;

void f_flushgroups(Cursor& at, Variable&) {
    skip_empty_parentheses(at);
    script::f_setgroups(at.run, at.ctx, 'A', script::select_clear);
}

void f_setgroup(Cursor& at, Variable&) {
    uint8_t letter = 0;
    at.tokens().parse_args(at, {letter_arg(letter)});
    script::f_setgroups(at.run, at.ctx, char(script::to_upper(letter)), script::select_on);
}

void f_cleargroup(Cursor& at, Variable&) {
    uint8_t letter = 0;
    at.tokens().parse_args(at, {letter_arg(letter)});
    script::f_setgroups(at.run, at.ctx, char(script::to_upper(letter)), script::select_off);
}

void f_flushoptions(Cursor& at, Variable&) {
    skip_empty_parentheses(at);
    script::set_option(at.run, at.ctx, 0, script::select_clear);
}

void f_setoption(Cursor& at, Variable&) {
    uint16_t n = 0;
    at.tokens().parse_args(at, {small_arg(n)});
    script::set_option(at.run, at.ctx, n, script::select_on);
}

void f_clearoption(Cursor& at, Variable&) {
    uint16_t n = 0;
    at.tokens().parse_args(at, {small_arg(n)});
    script::set_option(at.run, at.ctx, n, script::select_off);
}

// Handlers become known to scripts through these rows, which register_selection_builtins passes on
// as a whole.
constexpr Entry entries[] = {
    {"@FLUSHGROUPS", type_action, f_flushgroups}, {"@SETGROUP", type_action, f_setgroup},
    {"@CLEARGROUP", type_action, f_cleargroup},   {"@FLUSHOPTIONS", type_action, f_flushoptions},
    {"@SETOPTION", type_action, f_setoption},     {"@CLEAROPTION", type_action, f_clearoption},
};

}  // namespace

void register_selection_builtins(Run& run, ScriptContext& ctx) {
    register_entries(run, ctx, std::begin(entries), std::end(entries));
}

}  // namespace kaplore::builtins::builtin
