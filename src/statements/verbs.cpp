#include "statements/verbs.hpp"

#include "run/run.hpp"
#include "script/interpreter.hpp"
#include "script/tokenizer.hpp"
#include "ui/ui.hpp"

namespace kaplore::statements {

using namespace kaplore::script;  // the language core the statements drive

// The file-system verbs and @GetCwd here; variable references, labels, @Abort and the other
// display items are the basic handler's.
bool full_verb(run::Run& run, int fd, ScriptContext& ctx, Token token, int display) {
    switch (token) {
    case tok::chdir: verb_chdir(run, fd, ctx); return true;
    case tok::chdrive: verb_chdrive(run, fd, ctx); return true;
    case tok::chmod: verb_chmod(run, fd, ctx); return true;
    case tok::copy: verb_copy(run, fd, ctx); return true;
    case tok::mkdir: verb_mkdir(run, fd, ctx); return true;
    case tok::rmdir: verb_rmdir(run, fd, ctx); return true;
    case tok::rename: verb_rename(run, fd, ctx); return true;
    case tok::delete_: verb_delete(run, fd, ctx); return true;
    case tok::getcwd:
        if (!display) return false;
        run.ui->wputs_text(ui::console, verb_getcwd(run, fd, ctx));
        return true;
    default: return basic_verb(run, fd, ctx, token, display);
    }
}

}  // namespace kaplore::statements
