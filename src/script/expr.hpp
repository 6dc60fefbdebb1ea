// The expression evaluator: signed 32-bit values, read straight from the token stream.
#pragma once
#include <cstdint>

#include "script/cursor.hpp"

namespace kaplore::script {

// Reads an operand and absorbs the infix operators whose level is at most `level`; stops,
// without consuming it, at ")", ",", ":" or an operator of a higher level.
int32_t eval_expr(Cursor& at, int level);
// One operand.
int32_t eval_primary(Cursor& at);
// A whole expression (level 255); the caller consumes the ")" or "," that ends it.
int32_t evaluate(Cursor& at);

}  // namespace kaplore::script
