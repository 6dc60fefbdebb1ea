// The directive records of the @SETAUTOEXEC and @SETCONFIG blocks, hung on the context while
// the script is read and consumed by the system file editors after the installation.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mem/owned_text.hpp"
#include "mem/record.hpp"

#include "script/keywords.hpp"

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
    ValueNode() = default;
    ~ValueNode() { mem::release_chain(next, &ValueNode::next); }
    ValueNode(const ValueNode&) = delete;
    ValueNode& operator=(const ValueNode&) = delete;

    mem::OwnedText text;
    mem::Owned<ValueNode> next;
};

// One @SETREPLACE, @SETAPPEND or @SETPREPEND. A replacement's value is one node holding the
// whole text; the other two hold the value split into PATH-like nodes.
struct SetDirective {
    SetDirective() = default;
    ~SetDirective() { mem::release_chain(next, &SetDirective::next); }
    SetDirective(const SetDirective&) = delete;
    SetDirective& operator=(const SetDirective&) = delete;

    // Appends a node holding `text` (tag `tag`) to the value list.
    void append_value(mem::Allocator& allocator, mem::OwnedText text, const char* tag);

    Token kind = 0;       // tok::setreplace, tok::setappend or tok::setprepend (0 for a bare node list)
    mem::OwnedText name;  // as written in the script
    mem::Owned<ValueNode> first;
    ValueNode* last = nullptr;  // the list's last node
    mem::Owned<SetDirective> next;
    uint8_t flags = 0;  // directive_flags::applied
};

constexpr int path_node_slots = 357;
constexpr int verbatim_slots = 255;
constexpr int device_slots = 510;

// Texts in slots that end at their first empty one.
using TextSlots = std::span<mem::OwnedText>;

// Records in tracked blocks (mem/record.hpp), charged their DOS sizes; they own their texts.
struct AutoexecDirectives {
    std::array<mem::OwnedText, path_node_slots> path_nodes;
    std::array<mem::OwnedText, verbatim_slots> verbatim;
    Token mode = 0;  // tok::overwrite, askoverwrite, diskproto or screenproto
    mem::Owned<SetDirective> sets;
    uint8_t flags = 0;  // directive_flags::report
};

struct ConfigDirectives {
    uint8_t lastdrive = 0;  // 'A'..'Z', 0 for none
    uint16_t files = 0;     // wanted minimum, 0 for none
    uint16_t buffers = 0;   // wanted minimum, 0 for none
    std::array<mem::OwnedText, device_slots> devices;
    Token mode = 0;
    uint8_t flags = 0;
};

// Releasing the records. Each leaves the context without it.
void release_autoexec(ScriptContext& ctx);
void release_config(ScriptContext& ctx);

// Releases the texts of the slots from `slot` on.
void end_slots(TextSlots slots, std::size_t slot);
// Releases every SET directive of the record.
void release_sets(AutoexecDirectives& record);

}  // namespace kaplore::script
