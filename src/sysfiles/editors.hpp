// The system file editors: after the installation they apply the directives that the
// @SETAUTOEXEC and @SETCONFIG blocks collected to the boot drive's AUTOEXEC.BAT and
// CONFIG.SYS (or to prototype files, or only list them), then release the records.
#pragma once

namespace kaplore::run {
class Run;
}
namespace kaplore::script {
struct ScriptContext;
}

namespace kaplore::sysfiles {

// PATH directories, SET variables and whole lines into AUTOEXEC.BAT. Does nothing when the
// context holds no directive for it.
void merge_autoexec(run::Run& run, script::ScriptContext& ctx);

// DEVICE lines and minimum FILES, BUFFERS and LASTDRIVE values into CONFIG.SYS; numbers and
// the drive letter are only ever raised. Does nothing when nothing is requested.
void merge_config(run::Run& run, script::ScriptContext& ctx);

}  // namespace kaplore::sysfiles
