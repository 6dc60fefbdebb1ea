// ScriptContext: the one context of a run, passed to nearly every operation. It owns the plan,
// the directive records, the selections and the variable table until the run ends.
#pragma once
#include <cstdint>

#include "script/plan.hpp"
#include "vars/table.hpp"

namespace kaplore::script {

struct AutoexecDirectives;
struct ConfigDirectives;

// One selected option number; the newest selection is at the head.
struct OptionNode {
    uint16_t number;
    OptionNode* next;
};

namespace ctx_flags {
constexpr uint8_t verify = 0x02;
constexpr uint8_t terse = 0x04;
}  // namespace ctx_flags

// The context's records but the plan: what a copy of the context shares with it.
struct ContextRecords : vars::VarTable {
    vars::Variable* name_var = nullptr;      // "@NAME"
    vars::Variable* version_var = nullptr;   // "@VERSION"
    vars::Variable* indrive_var = nullptr;   // "@INDRIVE"
    vars::Variable* outdrive_var = nullptr;  // "@OUTDRIVE"
    uint8_t flags = 0;                       // ctx_flags
    int32_t required_space = 0;              // @REQUIRES bytes, 0 = none
    OptionNode* options = nullptr;
    AutoexecDirectives* autoexec = nullptr;
    ConfigDirectives* config = nullptr;
    vars::Variable* subdir_var = nullptr;  // "@SUBDIR"
    char* groups = nullptr;                // selected group letters, upper case
};

// The context is also the variable table (its head and tail).
struct ScriptContext : ContextRecords {
    DiskPtr disks;  // head of the plan

    // A context sharing every record of this one but the plan, which stays here.
    ScriptContext share_records() const {
        ScriptContext copy;
        static_cast<ContextRecords&>(copy) = *this;
        return copy;
    }
};

}  // namespace kaplore::script
