// Where the product goes: the output drive question (@GetOutDrive ... @EndOutDrive), the
// subdirectory question (@GetSubdir ... @EndSubdir) and the disk-type question, asked once
// per output drive whose type is not known yet.
#pragma once
#include <string>
#include <string_view>

#include "script/cursor.hpp"

namespace kaplore::run {
class Run;
}

namespace kaplore::script {
struct ScriptContext;
}  // namespace kaplore::script

namespace kaplore::statements {

using script::ScriptContext;

// Both blocks run from after their keyword to their end keyword.
void get_out_drive(script::Cursor& at);
void get_subdir(script::Cursor& at);
// Sets the disk type of drive 0..25 (0 hard disk, 1 floppy disk) while it is unknown:
// from @ASSUMEHARDDISK when that is non-zero, else by asking.
void ask_disk_type(run::Run& run, ScriptContext& ctx, int drive);

// A subdirectory answer as stored: upper case, blanks trimmed, one backslash in front and
// one at the end; an empty answer is the root ("app " gives \APP\).
std::string subdir_answer(std::string_view typed);
// Whether every name of a stored answer is one DOS can create ("\" and "\APP\SUB\" are,
// "\TOO_LONG_NAME\", "\A..B\", "\\X\" and "\NUL\" are not).
bool valid_subdir(std::string_view dir);

}  // namespace kaplore::statements
