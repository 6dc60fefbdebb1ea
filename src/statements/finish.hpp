// The finish block: the statements between @FINISH and @ENDFINISH, run after the installation
// and the system file edits. Text goes to the screen, verbs act, @PAUSE waits for a key,
// @EXECUTE hands the machine to another program, and @GOTO jumps only within the block.
#pragma once
#include <cstdint>

namespace kaplore::run {
class Run;
}

namespace kaplore::script {
struct ScriptContext;
}  // namespace kaplore::script

namespace kaplore::statements {

using script::ScriptContext;

// Runs the block when @FINISH was reached (else returns 0 at once); returns finish_hook's result.
int16_t run_finish_block(run::Run& run, ScriptContext& ctx);
// The product-specific completion hook; this build has no product-specific work.
int16_t finish_hook(run::Run& run, ScriptContext& ctx);

}  // namespace kaplore::statements
