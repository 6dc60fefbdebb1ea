#include "statements/verbs.hpp"

#include "run/run.hpp"
#include "script/interpreter.hpp"
#include "script/tokenizer.hpp"
#include "ui/ui.hpp"

namespace kaplore::statements {

using namespace kaplore::script;  // the language core the statements drive

// The file-system verbs and @GetCwd here; variable references, labels, @Abort and the other
// display items are the basic handler's.
bool full_verb(Cursor& at, Token token, int display) {
    switch (token) {
    case tok::chdir: verb_chdir(at); return true;
    case tok::chdrive: verb_chdrive(at); return true;
    case tok::chmod: verb_chmod(at); return true;
    case tok::copy: verb_copy(at); return true;
    case tok::mkdir: verb_mkdir(at); return true;
    case tok::rmdir: verb_rmdir(at); return true;
    case tok::rename: verb_rename(at); return true;
    case tok::delete_: verb_delete(at); return true;
    case tok::getcwd:
        if (!display) return false;
        at.run.ui->wputs_text(ui::console, verb_getcwd(at));
        return true;
    default: return basic_verb(at, token, display);
    }
}

}  // namespace kaplore::statements
