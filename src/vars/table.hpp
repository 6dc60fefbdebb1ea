// The variable table: creation, lookup and the texts the records own.
#pragma once
#include <cstdint>

#include "vars/variable.hpp"

namespace kaplore::vars {

// Appends a record (name copied and upper-cased, values zero). Does not check for duplicates.
Variable* insert_var(run::Run& run, script::ScriptContext& ctx, const char* name, int16_t type, uint8_t flags);
// insert_var with has_refresh + read_only and the callback. A built-in that start-up
// registration already created, still waiting for its body (builtin_not_available), gets
// the callback in place, so each name exists once and keeps its place in the table.
Variable* insert_builtin(run::Run& run, script::ScriptContext& ctx, const char* name, int16_t type, Refresh refresh);
// Exact lookup of the upper-cased name; no refresh.
Variable* find_variable(script::ScriptContext& ctx, const char* name);
// find_variable, then the refresh callback (which may read its arguments from `fd`).
Variable* lookup_variable(run::Run& run, script::ScriptContext& ctx, int fd, const char* name);
// find_variable; a missing name is fatal.
Variable* require_variable(run::Run& run, script::ScriptContext& ctx, const char* name);

// Replaces the record's text by a copy of `text` (null clears it).
void set_text(run::Run& run, Variable& var, const char* text);
// Replaces the record's text by a tracked text the caller hands over.
void adopt_text(run::Run& run, Variable& var, char* owned);

// The callback of a built-in whose body this build does not have: a fatal error naming it.
void builtin_not_available(run::Run& run, script::ScriptContext& ctx, int fd, Variable& self);

// Removes every label record, releasing each name and record.
void remove_labels(run::Run& run, script::ScriptContext& ctx);

}  // namespace kaplore::vars
