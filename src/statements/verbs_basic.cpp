// The verb handler's items that need no file system: variable references used as statements
// or shown in display mode, labels, and the display items. The file-system verbs are
// reported unavailable here until their handler replaces this one.
#include <string>

#include "run/run.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/interpreter.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "statements/verbs.hpp"
#include "script/variables.hpp"
#include "ui/ui.hpp"

namespace kaplore::statements {

using namespace kaplore::script;  // the language core the statements drive

namespace {

void show(run::Run& run, const std::string& text) { run.ui->wputs_text(ui::console, text); }

bool variable_reference(Cursor& at, int display) {
    std::string name = at.tokens().text();
    vars::Variable* var = script::lookup_variable(at, name.c_str());
    if (!var) {
        int c = (unsigned char)name[0];
        if (name.size() == 1 && !is_alnum(c) && !is_blank(c)) {
            show(at.run, name);
            return true;
        }
        return false;
    }
    if (!display) return true;
    switch (var->type) {
    case vars::type_integer: show(at.run, std::to_string(var->int_value)); break;
    case vars::type_qstring: show(at.run, var->text()); break;
    case vars::type_dir: {
        std::string dir = var->text();
        if (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
        show(at.run, dir);
        break;
    }
    case vars::type_drive:
    case vars::type_byte: show(at.run, std::string(1, char(var->byte_value))); break;
    default: break;
    }
    return true;
}

bool display_item(run::Run& run, Token token) {
    Tokenizer& tokens = *run.tokens;
    switch (token) {
    case tok::cls: run.ui->clear_viewport(); return true;
    case tok::at_at: show(run, "@"); return true;
    case tok::pause: run.ui->press_esc_or_continue(); return true;
    case tok::word:
    case tok::letter: show(run, tokens.text()); return true;
    case tok::number: show(run, std::to_string(tokens.token_value)); return true;
    // The quotes are put back around the string's value, so quoted text appears with them.
    case tok::quoted: show(run, "\"" + tokens.string_value() + "\""); return true;
    default: return false;
    }
}

// Must name the same verbs as the cases of full_verb. One left out here would come back as
// unhandled instead of stopping with the message below.
bool file_verb(Token token) {
    switch (token) {
    case tok::chdir:
    case tok::chdrive:
    case tok::chmod:
    case tok::copy:
    case tok::mkdir:
    case tok::rmdir:
    case tok::rename:
    case tok::delete_: return true;
    default: return false;
    }
}

}  // namespace

bool basic_verb(Cursor& at, Token token, int display) {
    if (token == tok::unrecognised) return variable_reference(at, display);
    if (token == tok::label_def) {
        define_label(at, at.tokens().text());
        return true;
    }
    if (token == tok::abort) at.run.ui->execution_terminated();
    if (file_verb(token) || (token == tok::getcwd && display))
        fatal_error(at.run, "%s is not available in this build", keyword_name(token));
    return display && display_item(at.run, token);
}

}  // namespace kaplore::statements
