// The selection actions: @FLUSHGROUPS, @SETGROUP, @CLEARGROUP, @FLUSHOPTIONS, @SETOPTION,
// @CLEAROPTION, over the context's group letters and option list.
#include <cstring>

#include "vars/builtins_functions.hpp"
#include "vars/builtins_support.hpp"

namespace kaplore::vars::builtin {

namespace {

using script::letter_arg;
using script::small_arg;

// Modes: 0 test, 1 select, 2 deselect, 3 clear all. Letters are kept distinct, in the order
// selected; a removed letter's place is taken by the last one.
int select_group(Run& run, ScriptContext& ctx, char letter, int mode) {
    letter = char(script::to_upper(letter));
    // The test for a zero letter matters because strchr would find the terminator and report it as
    // a selected letter.
    char* at = ctx.groups && letter ? std::strchr(ctx.groups, letter) : nullptr;
    switch (mode) {
    case 0: return at ? 1 : 0;
    case 1:
        if (at) break;
        if (!ctx.groups) ctx.groups = static_cast<char*>(run.mem->s_calloc(27, 1, "f_setgroups: allocating new group list"));
        // 27 bytes hold 26 letters and the terminator. Appending relies on the block being zeroed,
        // as no new terminator is written.
        if (std::size_t n = std::strlen(ctx.groups); n < 26) ctx.groups[n] = letter;
        break;
    case 2: {
        if (!at) break;
        // Removing B from "ABCD" copies D over it and cuts the end, giving "ADC". If the letter is
        // itself the last, it is copied onto itself and then cut.
        std::size_t n = std::strlen(ctx.groups);
        *at = ctx.groups[n - 1];
        ctx.groups[n - 1] = '\0';
        // An emptied list is released, not kept as an empty string; the null tests in the other
        // modes count on s_free resetting the pointer.
        if (n == 1) run.mem->s_free(&ctx.groups);
        break;
    }
    case 3:
        if (ctx.groups) run.mem->s_free(&ctx.groups);
        break;
    }
    // Only mode 0 gives a meaningful result; the changing modes return 0 whether or not anything
    // changed.
    return 0;
}

// The same modes over the option numbers; the newest selection is at the head.
int select_option(Run& run, ScriptContext& ctx, uint16_t number, int mode) {
    // `link` ends on the pointer that leads to the match, or on the null at the end of the list.
    // Removal can then write through it without treating the head as a special case.
    script::OptionNode** link = &ctx.options;
    while (*link && (*link)->number != number) link = &(*link)->next;
    switch (mode) {
    case 0: return *link ? 1 : 0;
    case 1:
        // A number already selected keeps its place and is not moved to the head.
        if (*link) break;
        {
            auto* node = static_cast<script::OptionNode*>(
                run.mem->s_calloc(1, sizeof(script::OptionNode), "set_option: allocating new option"));
            node->number = number;
            node->next = ctx.options;
            ctx.options = node;
        }
        break;
    case 2:
        // The node is unlinked before it is freed, so the list never leads to released memory; an
        // unselected number is ignored.
        if (script::OptionNode* node = *link) {
            *link = node->next;
            run.mem->s_free(&node);
        }
        break;
    case 3:
        // The head moves on first because node->next cannot be read once the node is freed.
        while (script::OptionNode* node = ctx.options) {
            ctx.options = node->next;
            run.mem->s_free(&node);
        }
        break;
    }
    return 0;
}

void f_flushgroups(Run& run, ScriptContext& ctx, int fd, Variable&) {
    skip_empty_parentheses(run, fd);
    // Mode 3 clears the whole list whatever the letter, so 'A' is only a filler.
    select_group(run, ctx, 'A', 3);
}

void f_setgroup(Run& run, ScriptContext& ctx, int fd, Variable&) {
    uint8_t letter = 0;
    tokens(run).parse_args(ctx, fd, {letter_arg(letter)});
    select_group(run, ctx, char(script::to_upper(letter)), 1);
}

void f_cleargroup(Run& run, ScriptContext& ctx, int fd, Variable&) {
    uint8_t letter = 0;
    tokens(run).parse_args(ctx, fd, {letter_arg(letter)});
    select_group(run, ctx, char(script::to_upper(letter)), 2);
}

void f_flushoptions(Run& run, ScriptContext& ctx, int fd, Variable&) {
    skip_empty_parentheses(run, fd);
    // The 0 is a filler here as well, not an option number.
    select_option(run, ctx, 0, 3);
}

void f_setoption(Run& run, ScriptContext& ctx, int fd, Variable&) {
    uint16_t n = 0;
    tokens(run).parse_args(ctx, fd, {small_arg(n)});
    select_option(run, ctx, n, 1);
}

void f_clearoption(Run& run, ScriptContext& ctx, int fd, Variable&) {
    uint16_t n = 0;
    tokens(run).parse_args(ctx, fd, {small_arg(n)});
    select_option(run, ctx, n, 2);
}

// Registration walks this whole array, so a new action needs only its handler and a row here.
constexpr Entry entries[] = {
    {"@FLUSHGROUPS", type_action, f_flushgroups}, {"@SETGROUP", type_action, f_setgroup},
    {"@CLEARGROUP", type_action, f_cleargroup},   {"@FLUSHOPTIONS", type_action, f_flushoptions},
    {"@SETOPTION", type_action, f_setoption},     {"@CLEAROPTION", type_action, f_clearoption},
};

}  // namespace

void register_selection_builtins(Run& run, ScriptContext& ctx) {
    register_entries(run, ctx, std::begin(entries), std::end(entries));
}

}  // namespace kaplore::vars::builtin
