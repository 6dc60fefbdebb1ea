// The assignment statement @VAR = value, directory normalisation and the @DEFINEVARS block.
#pragma once
#include "script/cursor.hpp"
#include "script/keywords.hpp"
#include "vars/variable.hpp"

namespace kaplore::script {

// True when the statement starting with `token` was an assignment and has been executed;
// false (nothing consumed) when it is not an assignment.
bool assign_statement(Cursor& at, script::Token token);
// Upper case, no drive, no blanks or ";" tail, a backslash at both ends.
void normalize_dir(run::Run& run, vars::Variable& var);
// The declarations of a @DEFINEVARS block up to its @ENDVARS.
void define_vars_block(Cursor& at);

}  // namespace kaplore::script
