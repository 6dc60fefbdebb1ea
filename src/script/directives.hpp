// The directive records of the @SETAUTOEXEC and @SETCONFIG blocks, hung on the context while
// the script is read and consumed by the system file editors after the installation.
#pragma once
#include <cstdint>

#include "script/keywords.hpp"

namespace kaplore::run {
class Run;
}

namespace kaplore::script {

struct ScriptContext;

// Keywords that only these blocks know (their rows of the keyword table).
namespace directive_tok {
constexpr Token path = 66, files = 67, buffers = 68, lastdrive = 70, verbatim = 79, device = 80;
}  // namespace directive_tok

// Bit 0 of a record's flags: report each change as it is made (@TERSE clears it).
// Bit 0 of a SetDirective's flags: a SET line for the variable was found in the file.
namespace directive_flags {
constexpr uint8_t report = 0x01;
constexpr uint8_t applied = 0x01;
}  // namespace directive_flags

struct ValueNode {
    char* text;
    ValueNode* next;
};

// One @SETREPLACE, @SETAPPEND or @SETPREPEND. A replacement's value is one node holding the
// whole text; the other two hold the value split into PATH-like nodes.
struct SetDirective {
    Token kind;  // tok::setreplace, tok::setappend or tok::setprepend (0 for a bare node list)
    char* name;  // as written in the script
    ValueNode* first;
    ValueNode* last;
    SetDirective* next;
    uint8_t flags;  // directive_flags::applied
};

constexpr int path_node_slots = 357;
constexpr int verbatim_slots = 255;
constexpr int device_slots = 510;

// Tracked, zero-filled records; every text is a tracked block the record owns. The pointer
// arrays end at their first null entry.
struct AutoexecDirectives {
    char* path_nodes[path_node_slots];
    char* verbatim[verbatim_slots];
    Token mode;  // tok::overwrite, askoverwrite, diskproto or screenproto
    SetDirective* sets;
    uint8_t flags;  // directive_flags::report
};

struct ConfigDirectives {
    uint8_t lastdrive;  // 'A'..'Z', 0 for none
    uint16_t files;     // wanted minimum, 0 for none
    uint16_t buffers;   // wanted minimum, 0 for none
    char* devices[device_slots];
    Token mode;
    uint8_t flags;
};

// Releasing what the records own. Each sets the pointer it is given to null.
void release_set_directive(run::Run& run, SetDirective*& directive);
void release_autoexec(run::Run& run, ScriptContext& ctx);
void release_config(run::Run& run, ScriptContext& ctx);

// Releases the texts of a null-ended pointer array from `slot` on.
void end_slots(run::Run& run, char** slots, int count, int slot);
// Releases every SET directive of the record.
void release_sets(run::Run& run, AutoexecDirectives& record);

}  // namespace kaplore::script
