// execute_verb: the file-system verbs a script may use anywhere, variable references used as
// statements, labels, and in display mode the items of display and input blocks.
#pragma once
#include <string>

#include "script/keywords.hpp"

namespace kaplore::run {
class Run;
}

namespace kaplore::script {
struct ScriptContext;
}  // namespace kaplore::script

namespace kaplore::statements {

using script::Token;

using script::ScriptContext;

// The basic verb handler (labels, variable references, display items).
bool basic_verb(run::Run& run, int fd, ScriptContext& ctx, Token token, int display);
// True when the token was handled; `display` is 1 in display mode.
bool full_verb(run::Run& run, int fd, ScriptContext& ctx, Token token, int display);

// The file verbs, from after their keyword.
void verb_chdir(run::Run& run, int fd, ScriptContext& ctx);
void verb_chdrive(run::Run& run, int fd, ScriptContext& ctx);
void verb_chmod(run::Run& run, int fd, ScriptContext& ctx);
void verb_copy(run::Run& run, int fd, ScriptContext& ctx);
void verb_delete(run::Run& run, int fd, ScriptContext& ctx);
void verb_mkdir(run::Run& run, int fd, ScriptContext& ctx);
void verb_rmdir(run::Run& run, int fd, ScriptContext& ctx);
void verb_rename(run::Run& run, int fd, ScriptContext& ctx);
// The current directory that @GetCwd shows ("C:\SUB"), after its optional drive argument.
std::string verb_getcwd(run::Run& run, int fd, ScriptContext& ctx);

// The attributes the @Chmod changes such as "R+H-" makes of `attributes`.
uint8_t apply_attribute_changes(uint8_t attributes, const std::string& changes);

}  // namespace kaplore::statements
