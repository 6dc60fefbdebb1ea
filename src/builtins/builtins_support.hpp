// What the built-in bodies share: peeking and skipping through the cursor, result setters, and
// the one-letter registration table entry.
#pragma once
#include <string>
#include <string_view>

#include "run/run.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "script/variables.hpp"
#include "vars/variable.hpp"

namespace kaplore::builtins::builtin {

using run::Run;
using script::Cursor;
using script::OwnedText;
using script::ScriptContext;
using vars::Refresh;
using vars::Variable;

inline void set_result(Run& run, Variable& self, std::string_view text) {
    vars::set_text(run, self, std::string(text).c_str());
}

// The next significant character of the script, not consumed.
inline int peek(Cursor& at) { return at.reader().peek_next(at.fd); }

// An optional empty "()" after a built-in that takes no arguments.
inline void skip_empty_parentheses(Cursor& at) {
    if (peek(at) != '(') return;
    at.tokens().expect(at.fd, "(");
    at.tokens().expect(at.fd, ")");
}

struct Entry {
    const char* name;
    int16_t type;
    Refresh refresh;
};

void register_entries(Run& run, ScriptContext& ctx, const Entry* first, const Entry* last);

// The families, each in its own source file.
void register_string_builtins(Run& run, ScriptContext& ctx);
void register_file_builtins(Run& run, ScriptContext& ctx);
void register_system_builtins(Run& run, ScriptContext& ctx);
void register_screen_builtins(Run& run, ScriptContext& ctx);
void register_selection_builtins(Run& run, ScriptContext& ctx);
void register_write_builtin(Run& run, ScriptContext& ctx);

}  // namespace kaplore::builtins::builtin
