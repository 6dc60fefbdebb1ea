/*
 * Releases the directive records hung on the context, texts first and then the record that holds
 * their pointers. Every block goes back through the run's allocator, and a record that was never
 * created is simply passed over.
 */
#include "script/directives.hpp"

#include "mem/allocator.hpp"
#include "run/run.hpp"
#include "script/context.hpp"

namespace kaplore::script {

namespace {

void release_slots(run::Run& run, char** slots, int count) { end_slots(run, slots, count, 0); }

}  // namespace

void end_slots(run::Run& run, char** slots, int count, int slot) {
    // Stops at the first null entry, so the used slots must be contiguous from the start.
    for (int i = slot; i < count && slots[i]; ++i) run.mem->s_free(&slots[i]);
}

void release_sets(run::Run& run, AutoexecDirectives& record) {
    while (SetDirective* d = record.sets) {
        // The head moves on before the directive is freed, because its next pointer is gone
        // afterwards and the list must not lead to a released record.
        record.sets = d->next;
        release_set_directive(run, d);
    }
}

void release_set_directive(run::Run& run, SetDirective*& directive) {
    if (!directive) return;
    mem::Allocator& mem = *run.mem;
    while (ValueNode* node = directive->first) {
        directive->first = node->next;
        if (node->text) mem.s_free(&node->text);
        mem.s_free(&node);
    }
    if (directive->name) mem.s_free(&directive->name);
    mem.s_free(&directive);
}

void release_autoexec(run::Run& run, ScriptContext& ctx) {
    if (!ctx.autoexec) return;
    release_slots(run, ctx.autoexec->path_nodes, path_node_slots);
    release_slots(run, ctx.autoexec->verbatim, verbatim_slots);
    release_sets(run, *ctx.autoexec);
    run.mem->s_free(&ctx.autoexec);
}

void release_config(run::Run& run, ScriptContext& ctx) {
    if (!ctx.config) return;
    release_slots(run, ctx.config->devices, device_slots);
    run.mem->s_free(&ctx.config);
}

}  // namespace kaplore::script
