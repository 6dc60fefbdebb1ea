// The interpreter: the statement loop over the script with labels and jumps, @CHAIN,
// @SIMULATE, @DISPLAY and the project block. Statements whose handlers live elsewhere are
// reached through the handler table, which reports them unavailable until filled.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "mem/allocator.hpp"
#include "script/cursor.hpp"
#include "script/keywords.hpp"
#include "script/owned_text.hpp"
#include "script/plan.hpp"

namespace kaplore::run {
class Run;
}

namespace kaplore::script {

struct ScriptContext;
class DriveQueries;

// A block statement's handler: reads from after its keyword to its end keyword.
using StatementHandler = void (*)(Cursor& at);
// execute_verb: true when the token was taken. `display` is 1 in display mode.
using VerbHandler = bool (*)(Cursor& at, Token token, int display);

class Interpreter {
public:
    explicit Interpreter(run::Run& run);

    uint16_t current_block = 0;
    bool pending_jump = false;
    bool first_statement_check = true;
    bool notice_shown = false;
    int32_t finish_pending = 0;
    bool disk_seen = false;  // a @DEFINEDISK has been read
    OwnedText disk_label;    // the label of the disk that holds the script
    mem::Block<char> compile_temp;
    // The handle of the script being interpreted; @CHAIN replaces it, @FINISH closes it (-1).
    int script_fd = -1;
    // The one-statement window position set by @LOCALWINDOW; 0, 0 means not set.
    int window_row = 0, window_col = 0;
    std::string last_report;  // the text of the last error report

    // Handlers of block statements by token; null ones report "not available in this build".
    std::array<StatementHandler, keyword_count> handlers{};
    // The table, the verb handler and the hooks below are filled when the run is assembled
    // (installer/wiring.cpp), by the floors that answer them.
    // The verb handler of the statements (labels, variable references, display items, the
    // file verbs).
    VerbHandler verb = nullptr;
    // The label line of DISK.ID in the program's directory (empty when unreadable).
    std::function<std::string(run::Run& run)> read_disk_label;
    // Has the disk with `label` put in the input drive (for @CHAIN): the engine's new_in_disk.
    std::function<void(run::Run& run, ScriptContext& ctx, const char* label)> new_in_disk;
    // The drive table's answers (script/drives.hpp).
    DriveQueries* drives = nullptr;
};

// Interprets the script from its start up to @FINISH or its end; the script is closed then.
void compile(Cursor& at);
// The statement loop alone; returns at @DEFINEDISK (true) or like compile (false).
bool resume_statements(Cursor& at);
// The jump of @GOTO: back to a known label, or forward to one not yet seen.
void goto_label(Cursor& at, const char* name);
// Records the label `name` at the reader's position unless it exists (the first one wins).
void define_label(Cursor& at, const char* name);
// Offers a token to the verb handler the statements installed; false when there is none.
bool execute_verb(Cursor& at, Token token, int display);

void display_block(Cursor& at);
void simulate_block(Cursor& at);
// @CHAIN: the cursor moves on to the new script.
void chain_statement(Cursor& at);
void project_block(Cursor& at);

// The opener a block end keyword closes, 0 for a token that is no block end.
Token block_opener(Token end);
bool is_block_opener(Token t);

}  // namespace kaplore::script
