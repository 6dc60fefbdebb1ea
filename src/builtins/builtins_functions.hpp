// The built-in functions and actions of the script language (string, number, date, file,
// drive, machine, environment, program, screen and selection built-ins, and @WRITE).
#pragma once
#include <string>

namespace kaplore::run {
class Run;
}
namespace kaplore::script {
struct ScriptContext;
}

namespace kaplore::builtins {

// Per-run state of the built-ins.
class BuiltinState {
public:
    std::string write_file;  // the current @WRITE file, empty before the first one
};

// Registers every built-in function and action of this family in the variable table.
void register_function_builtins(run::Run& run, script::ScriptContext& ctx);

}  // namespace kaplore::builtins
