// Variable: one record shape for user variables, standard variables, probe values, built-in
// functions and actions, and labels. Records live in the context's table in creation order.
#pragma once
#include <cstdint>

#include "mem/owned_text.hpp"
#include "mem/record.hpp"

namespace kaplore::script {
struct Cursor;
}

namespace kaplore::vars {

enum VarType : int16_t {
    type_action = 1,
    type_integer = 2,
    type_qstring = 3,
    type_dir = 4,
    type_drive = 5,
    type_label = 6,
    type_byte = 7,
};

namespace var_flags {
constexpr uint8_t has_refresh = 0x01;
constexpr uint8_t read_only = 0x02;
constexpr uint8_t simulatable = 0x04;
constexpr uint8_t constant = read_only;
constexpr uint8_t probe = read_only | simulatable;
constexpr uint8_t builtin = has_refresh | read_only;
}  // namespace var_flags

struct Variable;

// Called on every lookup of a built-in: reads the built-in's own argument list from where the
// cursor reads (its fd is -1 when the caller has no stream) and stores the result in `self`.
using Refresh = void (*)(script::Cursor& at, Variable& self);

// A record in a tracked block (mem/record.hpp), charged its DOS size; it owns its texts.
struct Variable {
    int16_t type = 0;
    mem::OwnedText name;          // upper case; script-visible names keep their "@"
    int32_t int_value = 0;        // integer value; a label's script position
    uint8_t byte_value = 0;       // drive letter, byte value, or a label's block token
    uint32_t label_line = 0;      // label and bookmark: the reader's line number there
    int32_t label_remaining = 0;  // label and bookmark: the reader's remaining count there
    mem::OwnedText text_value;    // qstring and dir text, may be none
    Refresh refresh = nullptr;
    uint8_t flags = 0;
    mem::Owned<Variable> next;  // the table's next record

    Variable() = default;
    ~Variable() { mem::release_chain(next, &Variable::next); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

    bool has(uint8_t flag) const { return (flags & flag) != 0; }
    const char* text() const { return text_value.c_str(); }
};

}  // namespace kaplore::vars
