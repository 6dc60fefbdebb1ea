// The start-up step that fills the variable table: standard variables, constants, internal
// switches, probe values of the machine, and every built-in function and action.
#pragma once

namespace kaplore::run {
class Run;
}
namespace kaplore::script {
struct ScriptContext;
}

namespace kaplore::builtins {

// Resets the reader and the context, probes the machine and registers everything in the
// fixed order scripts rely on. Call once per run, after the screen set-up.
void register_builtins(run::Run& run, script::ScriptContext& ctx);

}  // namespace kaplore::builtins
