#include "script/directives.hpp"

#include <utility>

#include "mem/dos_sizes.hpp"
#include "script/context.hpp"

namespace kaplore::script {

void SetDirective::append_value(mem::Allocator& allocator, mem::OwnedText text, const char* tag) {
    mem::Owned<ValueNode> node = mem::make_owned<ValueNode>(allocator, mem::dos_size::value_node, tag);
    node->text = std::move(text);
    ValueNode* added = node.get();
    if (last)
        last->next = std::move(node);
    else
        first = std::move(node);
    last = added;
}

void end_slots(TextSlots slots, std::size_t slot) {
    for (std::size_t i = slot; i < slots.size() && slots[i]; ++i) slots[i].reset();
}

void release_sets(AutoexecDirectives& record) { record.sets.reset(); }

void release_autoexec(ScriptContext& ctx) { ctx.autoexec.reset(); }

void release_config(ScriptContext& ctx) { ctx.config.reset(); }

}  // namespace kaplore::script
