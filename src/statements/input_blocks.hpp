// The input blocks: @GetString (and @GetQString) ... @EndString fills a qstring variable with a
// line of text, @GetInteger ... @EndInteger an integer variable with a number. The body is
// shown as explanatory text; @Prompt and @Default set the question's title and starting value.
#pragma once
#include <cstdint>
#include <string_view>

#include "script/cursor.hpp"

namespace kaplore::statements {

// Both run from after their keyword to their end keyword.
void get_string_block(script::Cursor& at);
void get_integer_block(script::Cursor& at);

// A signed decimal number as the C run-time's atol reads it: leading blanks skipped, stops at
// the first character that is not part of the number; 0 when there is none.
int32_t entered_number(std::string_view text);

}  // namespace kaplore::statements
