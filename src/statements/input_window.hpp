// One-line questions in the input window, placed where the statement's @LocalWindow asked
// (the window's own anchor is put back afterwards) or else at the cursor.
#pragma once
#include <string>
#include <string_view>

namespace kaplore::vars {
struct Variable;
}

namespace kaplore::run {
class Run;
}

namespace kaplore::statements {

// Edits `buffer` under `prompt`; Esc ends the run ("Execution terminated."). With a `key`,
// the run's answer policy may give the answer instead, and the answer is recorded under it.
void ask_in_input_window(run::Run& run, std::string_view prompt, std::string& buffer, int max_length, int cls,
                         const std::string& key = {});

// The answers file's key of a question about `var`: `prefix` and the name without its '@'.
std::string question_key(const std::string& prefix, const vars::Variable& var);

// Ends the run at a question whose answer from the answers file it cannot take (a drive the
// menu does not offer, a group it does not list, a subdirectory the installer refuses): a
// default taken silently, or a menu left waiting, would hide it.
[[noreturn]] void refuse_answer(run::Run& run, const std::string& key, const std::string& answer,
                                const std::string& why);

}  // namespace kaplore::statements
