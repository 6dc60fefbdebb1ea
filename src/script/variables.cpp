// The lookups of the language core: a built-in's refresh on lookup, and the fatal report of a
// missing name. The table itself (vars/table.hpp) knows neither.
#include "script/variables.hpp"

#include "run/run.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/nesting.hpp"

namespace kaplore::script {

using namespace kaplore::vars;  // the variable table and its records, on the floor below

Variable* insert_builtin(run::Run& run, script::ScriptContext& ctx, const char* name, int16_t type, Refresh refresh) {
    if (Variable* waiting = find_variable(ctx.table, name); waiting && waiting->refresh == builtin_not_available) {
        waiting->refresh = refresh;
        return waiting;
    }
    Variable* var = insert_var(run, ctx.table, name, type, var_flags::builtin);
    var->refresh = refresh;
    return var;
}

Variable* lookup_variable(Cursor& at, const char* name) {
    Variable* var = find_variable(at.ctx.table, name);
    if (var && var->has(var_flags::has_refresh) && var->refresh) {
        // A built-in reads its arguments, which may call built-ins in turn.
        script::NestingGuard nested(at.run);
        var->refresh(at, *var);
    }
    return var;
}

Variable* require_variable(run::Run& run, script::ScriptContext& ctx, const char* name) {
    Variable* var = find_variable(ctx.table, name);
    if (!var) script::fatal_error(run, "Nonexistant variable \"%s\" referenced!", name);
    return var;
}

void builtin_not_available(Cursor& at, Variable& self) {
    script::fatal_error(at.run, "%s is not available in this build", self.name.c_str());
}

}  // namespace kaplore::script
