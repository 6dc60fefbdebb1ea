// The conditional statements @IF, @ELSEIF, @ELSE and @ENDIF.
#pragma once
#include "script/keywords.hpp"

namespace kaplore::run {
class Run;
}
namespace kaplore::script {
struct ScriptContext;
}

namespace kaplore::script {

// One @IF statement from after the keyword: returns when the branch to run begins.
void parse_if(run::Run& run, int fd, script::ScriptContext& ctx);
// Skips a nested @IF ... @ENDIF up to its @ENDIF.
void skip_if_block(run::Run& run, int fd, script::ScriptContext& ctx);
// Handles @IF, @ELSEIF, @ELSE and @ENDIF; false for any other token.
bool conditional_statement(run::Run& run, int fd, script::ScriptContext& ctx, script::Token token);

}  // namespace kaplore::script
