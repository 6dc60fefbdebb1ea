// String, number and date built-ins: read the arguments, compute (builtins_calc), store.
#include <algorithm>

#include "builtins/builtins_calc.hpp"
#include "builtins/builtins_functions.hpp"
#include "builtins/builtins_support.hpp"
#include "dos/clock.hpp"
#include "dos/machine.hpp"

namespace kaplore::builtins::builtin {

using namespace kaplore::vars;  // the variable table and its records, on the floors below

namespace {

using script::integer_arg;
using script::rest_optional;
using script::small_arg;
using script::string_arg;

void f_strhead(Cursor& at, Variable& self) {
    OwnedText s;
    uint16_t n = 0;
    at.tokens().parse_args(at, {string_arg(s), small_arg(n)});
    set_result(at.run, self, calc::str_head(s.c_str(), calc::signed16(n)));
}

void f_strtail(Cursor& at, Variable& self) {
    OwnedText s;
    uint16_t n = 0;
    at.tokens().parse_args(at, {string_arg(s), small_arg(n)});
    set_result(at.run, self, calc::str_tail(s.c_str(), calc::signed16(n)));
}

void f_strmid(Cursor& at, Variable& self) {
    OwnedText s;
    uint16_t start = 0, count = 0;
    at.tokens().parse_args(at, {string_arg(s), small_arg(start), small_arg(count)});
    set_result(at.run, self, calc::str_mid(s.c_str(), calc::signed16(start), calc::signed16(count)));
}

void f_strdel(Cursor& at, Variable& self) {
    OwnedText s;
    uint16_t start = 0, count = 0;
    at.tokens().parse_args(at, {string_arg(s), small_arg(start), small_arg(count)});
    set_result(at.run, self, calc::str_del(s.c_str(), calc::signed16(start), calc::signed16(count)));
}

void f_strindex(Cursor& at, Variable& self) {
    OwnedText s;
    uint16_t n = 0;
    at.tokens().parse_args(at, {string_arg(s), small_arg(n)});
    self.byte_value = calc::str_index(s.c_str(), calc::signed16(n));
}

void f_strfind(Cursor& at, Variable& self) {
    OwnedText s, sub;
    at.tokens().parse_args(at, {string_arg(s), string_arg(sub)});
    self.int_value = calc::str_find(s.c_str(), sub.c_str());
}

void f_strrfind(Cursor& at, Variable& self) {
    OwnedText s, sub;
    at.tokens().parse_args(at, {string_arg(s), string_arg(sub)});
    self.int_value = calc::str_rfind(s.c_str(), sub.c_str());
}

void f_strtoken(Cursor& at, Variable& self) {
    OwnedText s, delimiters = OwnedText::copy(*at.run.mem, " \t");
    uint16_t n = 0;
    at.tokens().parse_args(at, {string_arg(s), small_arg(n), rest_optional(), string_arg(delimiters)});
    set_result(at.run, self, calc::str_token(s.c_str(), calc::signed16(n), delimiters.c_str()));
}

void f_strtoint(Cursor& at, Variable& self) {
    OwnedText s;
    at.tokens().parse_args(at, {string_arg(s)});
    self.int_value = calc::str_to_int(s.c_str());
}

void f_strlen(Cursor& at, Variable& self) {
    OwnedText s;
    at.tokens().parse_args(at, {string_arg(s)});
    self.int_value = int32_t(s.size());
}

void f_min(Cursor& at, Variable& self) {
    int32_t a = 0, b = 0;
    at.tokens().parse_args(at, {integer_arg(a), integer_arg(b)});
    self.int_value = std::min(a, b);
}

void f_max(Cursor& at, Variable& self) {
    int32_t a = 0, b = 0;
    at.tokens().parse_args(at, {integer_arg(a), integer_arg(b)});
    self.int_value = std::max(a, b);
}

void f_eval(Cursor& at, Variable& self) {
    int32_t e = 0;
    at.tokens().parse_args(at, {integer_arg(e)});
    self.int_value = e;
}

void f_scriptline(Cursor& at, Variable& self) { self.int_value = int32_t(at.reader().line_number); }

// The clock's date and time as a date text (the year minus 1900, so the years from 2000 on
// keep their century), then converted like @STRTODATE.
void f_systemdate(Cursor& at, Variable& self) {
    dos::DosDate date = at.run.machine.clock().date();
    dos::DosTime time = at.run.machine.clock().time();
    if (date.year < 1900 || date.month < 1 || date.month > 12)
        script::fatal_error(at.run, "Could not determine date/time");
    calc::DateFields f{date.year, date.month, date.day, time.hour, time.minute, time.second};
    self.int_value = calc::str_to_date(calc::date_text(f));
}

void f_strtodate(Cursor& at, Variable& self) {
    OwnedText text;
    at.tokens().parse_args(at, {string_arg(text)});
    self.int_value = calc::str_to_date(text.c_str());
}

void f_datetostr(Cursor& at, Variable& self) {
    int32_t n = 0;
    at.tokens().parse_args(at, {integer_arg(n)});
    set_result(at.run, self, calc::date_to_str(n));
}

// The type in a row must agree with the field its body writes: type_qstring for set_result,
// type_integer for int_value and type_byte for byte_value. A new built-in needs its body above and
// a row here.
constexpr Entry entries[] = {
    {"@STRHEAD", type_qstring, f_strhead},
    {"@STRTAIL", type_qstring, f_strtail},
    {"@STRMID", type_qstring, f_strmid},
    {"@STRDEL", type_qstring, f_strdel},
    {"@STRINDEX", type_byte, f_strindex},
    {"@STRFIND", type_integer, f_strfind},
    {"@STRRFIND", type_integer, f_strrfind},
    {"@STRTOKEN", type_qstring, f_strtoken},
    {"@STRTOINT", type_integer, f_strtoint},
    {"@STRLEN", type_integer, f_strlen},
    {"@MIN", type_integer, f_min},
    {"@MAX", type_integer, f_max},
    {"@EVAL", type_integer, f_eval},
    {"@SCRIPTLINE", type_integer, f_scriptline},
    {"@SYSTEMDATE", type_integer, f_systemdate},
    {"@STRTODATE", type_integer, f_strtodate},
    {"@DATETOSTR", type_qstring, f_datetostr},
};

}  // namespace

void register_string_builtins(Run& run, ScriptContext& ctx) {
    register_entries(run, ctx, std::begin(entries), std::end(entries));
}

// The start-up registration made every entry in its fixed place; the bodies go into those
// entries, and an entry it does not know is added at the end.
void register_entries(Run& run, ScriptContext& ctx, const Entry* first, const Entry* last) {
    for (const Entry* e = first; e != last; ++e) {
        std::string name = e->name;
        if (Variable* var = find_variable(ctx.table, name.data()))
            var->refresh = e->refresh;
        else
            insert_builtin(run, ctx, e->name, e->type, e->refresh);
    }
}

}  // namespace kaplore::builtins::builtin

namespace kaplore::builtins {

using namespace kaplore::vars;  // the variable table and its records, on the floors below

// Run this after the start-up registration, so that the lookups find the entries already in place.
// For names not found there, the order of these calls decides the order in which they are
// inserted.
void register_function_builtins(run::Run& run, script::ScriptContext& ctx) {
    builtin::register_string_builtins(run, ctx);
    builtin::register_file_builtins(run, ctx);
    builtin::register_system_builtins(run, ctx);
    builtin::register_screen_builtins(run, ctx);
    builtin::register_selection_builtins(run, ctx);
    builtin::register_write_builtin(run, ctx);
}

}  // namespace kaplore::builtins
