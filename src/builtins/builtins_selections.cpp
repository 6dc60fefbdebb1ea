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

void f_flushgroups(Run& run, ScriptContext& ctx, int fd, Variable&) {
    skip_empty_parentheses(run, fd);
    script::f_setgroups(run, ctx, 'A', script::select_clear);
}

void f_setgroup(Run& run, ScriptContext& ctx, int fd, Variable&) {
    uint8_t letter = 0;
    tokens(run).parse_args(ctx, fd, {letter_arg(letter)});
    script::f_setgroups(run, ctx, char(script::to_upper(letter)), script::select_on);
}

void f_cleargroup(Run& run, ScriptContext& ctx, int fd, Variable&) {
    uint8_t letter = 0;
    tokens(run).parse_args(ctx, fd, {letter_arg(letter)});
    script::f_setgroups(run, ctx, char(script::to_upper(letter)), script::select_off);
}

void f_flushoptions(Run& run, ScriptContext& ctx, int fd, Variable&) {
    skip_empty_parentheses(run, fd);
    script::set_option(run, ctx, 0, script::select_clear);
}

void f_setoption(Run& run, ScriptContext& ctx, int fd, Variable&) {
    uint16_t n = 0;
    tokens(run).parse_args(ctx, fd, {small_arg(n)});
    script::set_option(run, ctx, n, script::select_on);
}

void f_clearoption(Run& run, ScriptContext& ctx, int fd, Variable&) {
    uint16_t n = 0;
    tokens(run).parse_args(ctx, fd, {small_arg(n)});
    script::set_option(run, ctx, n, script::select_off);
}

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
