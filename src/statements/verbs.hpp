// execute_verb: the file-system verbs a script may use anywhere, variable references used as
// statements, labels, and in display mode the items of display and input blocks.
#pragma once
#include <string>

#include "script/cursor.hpp"
#include "script/keywords.hpp"

namespace kaplore::statements {

using script::Token;

// The basic verb handler (labels, variable references, display items).
bool basic_verb(script::Cursor& at, Token token, int display);
// True when the token was handled; `display` is 1 in display mode.
bool full_verb(script::Cursor& at, Token token, int display);

// The file verbs, from after their keyword.
void verb_chdir(script::Cursor& at);
void verb_chdrive(script::Cursor& at);
void verb_chmod(script::Cursor& at);
void verb_copy(script::Cursor& at);
void verb_delete(script::Cursor& at);
void verb_mkdir(script::Cursor& at);
void verb_rmdir(script::Cursor& at);
void verb_rename(script::Cursor& at);
// The current directory that @GetCwd shows ("C:\SUB"), after its optional drive argument.
std::string verb_getcwd(script::Cursor& at);

// The attributes the @Chmod changes such as "R+H-" makes of `attributes`.
uint8_t apply_attribute_changes(uint8_t attributes, const std::string& changes);

}  // namespace kaplore::statements
