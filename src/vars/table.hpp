// The variable table: creation, lookup and the texts the records own. The run's context holds
// the table (script::ScriptContext::table); the lookups that call a built-in's
// refresh or report a missing name belong to the language core (script/variables.hpp).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vars/variable.hpp"

namespace kaplore::vars {

// Names are looked up as views, without making a string of each.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

// The records in creation order; the table owns them.
struct VarTable {
    mem::Owned<Variable> variables;      // head
    Variable* variables_tail = nullptr;  // tail, so appending stays cheap
    // The first record of each name, kept by insert_var and remove_labels: a lookup is one
    // probe instead of a walk of the table (found for every file installed).
    std::unordered_map<std::string, Variable*, NameHash, std::equal_to<>> first_by_name;
};

// Appends a record (name copied and upper-cased, values zero). Does not check for duplicates.
Variable* insert_var(run::Run& run, VarTable& table, const char* name, int16_t type, uint8_t flags);
// Exact lookup of the upper-cased name; no refresh.
Variable* find_variable(VarTable& table, const char* name);

// Replaces the record's text by a copy of `text` (null clears it).
void set_text(run::Run& run, Variable& var, const char* text);
// Replaces the record's text by a tracked text the caller hands over.
void adopt_text(run::Run& run, Variable& var, char* owned);

// Removes every label record, releasing each name and record.
void remove_labels(run::Run& run, VarTable& table);

}  // namespace kaplore::vars
