// The @SETAUTOEXEC ... @ENDAUTOEXEC and @SETCONFIG ... @ENDCONFIG blocks. While the script is
// read they only collect directives into two records hung on the context; the system file
// editors (sysfiles/) apply them after the installation and consume the records.
#pragma once
#include <cstdint>

#include "script/cursor.hpp"
#include "script/directives.hpp"

namespace kaplore::statements {

// The two blocks, from after their keyword to their end keyword (or a @GOTO).
void get_autoexec(script::Cursor& at);
void get_config(script::Cursor& at);

}  // namespace kaplore::statements
