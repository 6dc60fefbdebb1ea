/*
 * Keeps variables in a linked list in insertion order, plus an index from upper-cased name to the
 * first record of that name. insert_var appends without checking for duplicates, and find_variable
 * goes through the index, so the earliest record wins. Names and texts are heap blocks owned by
 * their record. Whatever unlinks records must also renew the tail pointer and the index, as
 * remove_labels does.
 */
#include "vars/table.hpp"

#include <cstring>
#include <string>

#include "dos/text.hpp"
#include "mem/allocator.hpp"
#include "mem/dos_sizes.hpp"
#include "run/run.hpp"

namespace kaplore::vars {

namespace {

std::string upper(const char* name) { return dos::dos_upper(name ? name : ""); }

}  // namespace

Variable* insert_var(run::Run& run, VarTable& ctx, const char* name, int16_t type, uint8_t flags) {
    const char* tag = ctx.variables ? "insert_var 2" : "insert_var";
    auto* var = static_cast<Variable*>(run.mem->s_calloc_charged(sizeof(Variable), mem::dos_size::variable, tag));
    var->name = run.mem->s_strdup(upper(name).c_str());
    var->type = type;
    // Only the low three flag bits are kept.
    var->flags = uint8_t(flags & 0x07);
    if (!ctx.variables) {
        ctx.variables = var;
    } else {
        Variable* tail = ctx.variables_tail;
        // Without a recorded tail, the end is found by walking the list.
        if (!tail) {
            tail = ctx.variables;
            while (tail->next) tail = tail->next;
        }
        tail->next = var;
    }
    ctx.variables_tail = var;
    ctx.first_by_name.emplace(var->name, var);  // an earlier record of the name stays first
    return var;
}

Variable* find_variable(VarTable& ctx, const char* name) {
    // Upper-cased in place when short, as names are.
    char key[64];
    std::size_t length = name ? std::strlen(name) : 0;
    auto it = ctx.first_by_name.end();
    // Up to 63 characters avoid a heap string; the view carries its length, so no terminator is
    // needed.
    if (length < sizeof key) {
        for (std::size_t i = 0; i < length; ++i) key[i] = dos::dos_toupper(name[i]);
        it = ctx.first_by_name.find(std::string_view(key, length));
    } else {
        it = ctx.first_by_name.find(upper(name));
    }
    return it == ctx.first_by_name.end() ? nullptr : it->second;
}

void set_text(run::Run& run, Variable& var, const char* text) {
    // Copied before the old text is freed, so `text` may point into the variable's own value.
    char* copy = text ? run.mem->s_strdup(text) : nullptr;
    adopt_text(run, var, copy);
}

// Takes ownership of `owned`, which must not be the block the variable already holds, since that
// is freed first.
void adopt_text(run::Run& run, Variable& var, char* owned) {
    if (var.text_value) run.mem->s_free(&var.text_value);
    var.text_value = owned;
}

void remove_labels(run::Run& run, VarTable& ctx) {
    Variable** link = &ctx.variables;
    Variable* last = nullptr;
    while (*link) {
        Variable* var = *link;
        if (var->type == type_label) {
            *link = var->next;
            run.mem->s_free(&var->name);
            if (var->text_value) run.mem->s_free(&var->text_value);
            run.mem->s_free(&var);
        } else {
            last = var;
            link = &var->next;
        }
    }
    ctx.variables_tail = last;
    ctx.first_by_name.clear();
    // Rebuilt in list order, so a name whose first record was a label now finds its next remaining
    // record.
    for (Variable* var = ctx.variables; var; var = var->next) ctx.first_by_name.emplace(var->name, var);
}

}  // namespace kaplore::vars
