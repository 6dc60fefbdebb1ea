// The body of a question block: text is shown as it is read, statements inside it run
// through the verbs (display mode) and the conditionals, and the block's own keywords go to
// the block. Shared by the drive, subdirectory, group and option questions.
#pragma once
#include "script/cursor.hpp"
#include "script/text_body.hpp"

namespace kaplore::statements {

using script::Token;
using script::BodyRules;

// Reads up to the `end` keyword. `take(token)` returns true for a token the block handled.
// A @Goto is pushed back for the interpreter as a pending jump and abandons the block: false.
template <class Take>
bool read_question_body(script::Cursor& at, Token end, Take&& take) {
    return read_text_body(at, end, BodyRules{}, std::forward<Take>(take));
}

}  // namespace kaplore::statements
