// The selection questions: @GetGroups ... @EndGroups shows a menu of group descriptions and
// records the letters chosen; @GetOption ... @EndOption does the same for option numbers.
// With @CheckBox the menu marks any number of entries YES or NO.
#pragma once
#include "script/cursor.hpp"

namespace kaplore::statements {

// Both run from after their keyword to their end keyword.
void get_groups(script::Cursor& at);
void get_option(script::Cursor& at);

}  // namespace kaplore::statements
