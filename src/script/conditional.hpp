// The conditional statements @IF, @ELSEIF, @ELSE and @ENDIF.
#pragma once
#include "script/cursor.hpp"
#include "script/keywords.hpp"

namespace kaplore::script {

// One @IF statement from after the keyword: returns when the branch to run begins.
void parse_if(Cursor& at);
// Skips a nested @IF ... @ENDIF up to its @ENDIF.
void skip_if_block(Cursor& at);
// Handles @IF, @ELSEIF, @ELSE and @ENDIF; false for any other token.
bool conditional_statement(Cursor& at, script::Token token);

}  // namespace kaplore::script
