// ScriptContext: the one context of a run, passed to nearly every operation. It owns the plan,
// the directive records, the selections and the variable table until the run ends.
#pragma once
#include <cstdint>

#include "mem/allocator.hpp"
#include "mem/record.hpp"
#include "script/directives.hpp"
#include "script/plan.hpp"
#include "vars/table.hpp"

namespace kaplore::script {

// One selected option number; the newest selection is at the head.
struct OptionNode {
    OptionNode() = default;
    ~OptionNode() { mem::release_chain(next, &OptionNode::next); }
    OptionNode(const OptionNode&) = delete;
    OptionNode& operator=(const OptionNode&) = delete;

    uint16_t number = 0;
    mem::Owned<OptionNode> next;
};

namespace ctx_flags {
constexpr uint8_t verify = 0x02;
constexpr uint8_t terse = 0x04;
}  // namespace ctx_flags

// The context's records but the plan: what the finish block's context borrows.
struct ContextRecords {
    vars::VarTable table;
    vars::Variable* name_var = nullptr;      // "@NAME"
    vars::Variable* version_var = nullptr;   // "@VERSION"
    vars::Variable* indrive_var = nullptr;   // "@INDRIVE"
    vars::Variable* outdrive_var = nullptr;  // "@OUTDRIVE"
    uint8_t flags = 0;                       // ctx_flags
    int32_t required_space = 0;              // @REQUIRES bytes, 0 = none
    mem::Owned<OptionNode> options;
    mem::Owned<AutoexecDirectives> autoexec;
    mem::Owned<ConfigDirectives> config;
    vars::Variable* subdir_var = nullptr;  // "@SUBDIR"
    mem::Block<char> groups;               // selected group letters, upper case; none when empty
};

struct ScriptContext : ContextRecords {
    DiskPtr disks;  // head of the plan
};

// The finish block's copy of the context: every record of the run's context but the plan,
// lent to the copy while the block runs and given back when it ends, however it ends (labels
// the block defines are the run's then too).
class LentContext {
public:
    explicit LentContext(ScriptContext& owner) : owner_(owner) {
        static_cast<ContextRecords&>(copy_) = std::move(static_cast<ContextRecords&>(owner_));
    }
    ~LentContext() { static_cast<ContextRecords&>(owner_) = std::move(static_cast<ContextRecords&>(copy_)); }
    LentContext(const LentContext&) = delete;
    LentContext& operator=(const LentContext&) = delete;

    ScriptContext& get() { return copy_; }

private:
    ScriptContext& owner_;
    ScriptContext copy_;
};

}  // namespace kaplore::script
