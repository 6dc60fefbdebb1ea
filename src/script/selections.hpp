// The user's selections: the group letters and the option numbers held by the context. They
// change only through f_setgroups and set_option; the membership tests read them.
#pragma once
#include <cstdint>

namespace kaplore::run {
class Run;
}

namespace kaplore::script {

struct ScriptContext;

// The mode argument of both set operations.
enum SelectMode : int { select_test = 0, select_on = 1, select_off = 2, select_clear = 3 };

// Groups: distinct upper-case letters in the order selected (at most 26). The letter is
// upper-cased first. Mode 0 returns 1 when it is selected, else 0; the other modes return 0.
// Deselecting moves the last letter into the freed place; an empty text is released.
int f_setgroups(run::Run& run, ScriptContext& ctx, int letter, int mode);
// Options: distinct numbers, the newest at the head of the list. Same modes and results.
int set_option(run::Run& run, ScriptContext& ctx, uint16_t number, int mode);

// Membership tests for readers that change nothing.
bool group_selected(const ScriptContext& ctx, int letter);
// True when at least one letter of `letters` is a selected group (a file's @GROUP line).
bool any_group_selected(const ScriptContext& ctx, const char* letters);
bool option_selected(const ScriptContext& ctx, uint16_t number);

}  // namespace kaplore::script
