// One-line questions in the input window, placed where the statement's @LocalWindow asked
// (the window's own anchor is put back afterwards) or else at the cursor.
#pragma once
#include <string>
#include <string_view>

namespace kaplore::run { class Run; }

namespace kaplore::script {

// Edits `buffer` under `prompt`; Esc ends the run ("Execution terminated.").
void ask_in_input_window(run::Run& run, std::string_view prompt, std::string& buffer, int max_length, int cls);

}  // namespace kaplore::script
