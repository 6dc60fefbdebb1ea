// Variable lookups of the language core: the table's lookups plus what only the language knows,
// a built-in's refresh (which reads the built-in's arguments from the script) and the report of a
// name that does not exist.
#pragma once
#include <cstdint>

#include "script/cursor.hpp"
#include "vars/table.hpp"

namespace kaplore::script {

using vars::Variable;
using vars::Refresh;

// insert_var with has_refresh + read_only and the callback. A built-in that start-up
// registration already created, still waiting for its body (builtin_not_available), gets
// the callback in place, so each name exists once and keeps its place in the table.
Variable* insert_builtin(run::Run& run, script::ScriptContext& ctx, const char* name, int16_t type, Refresh refresh);
// find_variable, then the refresh callback (which may read its arguments from `fd`).
Variable* lookup_variable(Cursor& at, const char* name);
// find_variable; a missing name is fatal.
Variable* require_variable(run::Run& run, script::ScriptContext& ctx, const char* name);

// The callback of a built-in whose body this build does not have: a fatal error naming it.
void builtin_not_available(Cursor& at, Variable& self);

}  // namespace kaplore::script
