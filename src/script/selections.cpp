/*
 * Keeps the selected groups as a short text of letters and the selected options as a linked list,
 * both owned by the context. The two set operations first look the item up and then act by mode,
 * so selecting twice or deselecting something absent changes nothing. The membership tests walk
 * the same data without changing it.
 */
#include "script/selections.hpp"

#include <cstring>
#include <utility>

#include "mem/allocator.hpp"
#include "mem/dos_sizes.hpp"
#include "mem/record.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/reader.hpp"

namespace kaplore::script {

namespace {

constexpr std::size_t max_groups = 26;

// Where the letter stands in the group text, or null. A NUL letter is never selected.
char* find_group(const ScriptContext& ctx, int letter) {
    // The zero test is needed because strchr would otherwise find the terminator and report a
    // match.
    if (!ctx.groups || letter == 0) return nullptr;
    return std::strchr(ctx.groups.get(), letter);
}

void add_group(run::Run& run, ScriptContext& ctx, char letter) {
    // Allocated on the first selection, with one byte beyond the 26 letters for the terminator. No
    // terminator is written when a letter is added, so the rest of the block has to be zero.
    if (!ctx.groups) ctx.groups = mem::Block<char>(*run.mem, max_groups + 1, "f_setgroups: allocating new group list");
    // The text has room for 26 letters; a 27th distinct character is not recorded.
    if (std::size_t n = std::strlen(ctx.groups.get()); n < max_groups) ctx.groups[n] = letter;
}

// Order is not kept: removing A from "ABC" leaves "CB". Removing the last letter frees the block,
// so a null text means no group is selected.
void remove_group(ScriptContext& ctx, char* at) {
    std::size_t n = std::strlen(ctx.groups.get());
    *at = ctx.groups[n - 1];
    ctx.groups[n - 1] = '\0';
    if (n == 1) ctx.groups.reset();
}

// Returns the link that holds the node, or the empty link at the end of the list, so that
// set_option can unhook a node without knowing its predecessor.
mem::Owned<OptionNode>* find_option(ScriptContext& ctx, uint16_t number) {
    mem::Owned<OptionNode>* link = &ctx.options;
    while (*link && (*link)->number != number) link = &(*link)->next;
    return link;
}

void push_option(run::Run& run, ScriptContext& ctx, uint16_t number) {
    mem::Owned<OptionNode> node =
        mem::make_owned<OptionNode>(*run.mem, mem::dos_size::option_node, "set_option: allocating new option");
    node->number = number;
    node->next = std::move(ctx.options);
    ctx.options = std::move(node);
}

}  // namespace

int f_setgroups(run::Run& run, ScriptContext& ctx, int letter, int mode) {
    const char upper = char(to_upper(letter & 0xFF));
    char* at = find_group(ctx, upper);
    switch (mode) {
    case select_test: return at ? 1 : 0;
    case select_on:
        if (!at && upper != 0) add_group(run, ctx, upper);
        break;
    case select_off:
        if (at) remove_group(ctx, at);
        break;
    case select_clear: ctx.groups.reset(); break;
    default: break;
    }
    return 0;
}

int set_option(run::Run& run, ScriptContext& ctx, uint16_t number, int mode) {
    mem::Owned<OptionNode>* link = find_option(ctx, number);
    switch (mode) {
    case select_test: return *link ? 1 : 0;
    case select_on:
        if (!*link) push_option(run, ctx, number);
        break;
    case select_off:
        if (*link) {
            // The tail is moved out first, because replacing the link destroys the node that owns
            // it.
            mem::Owned<OptionNode> rest = std::move((*link)->next);
            *link = std::move(rest);
        }
        break;
    case select_clear: ctx.options.reset(); break;
    default: break;
    }
    return 0;
}

bool group_selected(const ScriptContext& ctx, int letter) {
    return find_group(ctx, char(to_upper(letter & 0xFF))) != nullptr;
}

bool any_group_selected(const ScriptContext& ctx, const char* letters) {
    for (const char* p = letters; p && *p; ++p)
        if (group_selected(ctx, (unsigned char)*p)) return true;
    return false;
}

bool option_selected(const ScriptContext& ctx, uint16_t number) {
    for (const OptionNode* node = ctx.options.get(); node; node = node->next.get())
        if (node->number == number) return true;
    return false;
}

}  // namespace kaplore::script
