#include "vars/table.hpp"

#include <cstring>
#include <string>
#include <utility>

#include "dos/text.hpp"
#include "mem/allocator.hpp"
#include "mem/dos_sizes.hpp"
#include "mem/record.hpp"
#include "run/run.hpp"

namespace kaplore::vars {

namespace {

std::string upper(const char* name) { return dos::dos_upper(name ? name : ""); }

}  // namespace

Variable* insert_var(run::Run& run, VarTable& table, const char* name, int16_t type, uint8_t flags) {
    const char* tag = table.variables ? "insert_var 2" : "insert_var";
    mem::Owned<Variable> record = mem::make_owned<Variable>(*run.mem, mem::dos_size::variable, tag);
    Variable* var = record.get();
    var->name = mem::OwnedText::copy(*run.mem, upper(name));
    var->type = type;
    var->flags = uint8_t(flags & 0x07);
    if (!table.variables) {
        table.variables = std::move(record);
    } else {
        Variable* tail = table.variables_tail;
        if (!tail) {
            tail = table.variables.get();
            while (tail->next) tail = tail->next.get();
        }
        tail->next = std::move(record);
    }
    table.variables_tail = var;
    table.first_by_name.emplace(var->name.c_str(), var);  // an earlier record of the name stays first
    return var;
}

Variable* find_variable(VarTable& table, const char* name) {
    // Upper-cased in place when short, as names are.
    char key[64];
    std::size_t length = name ? std::strlen(name) : 0;
    auto it = table.first_by_name.end();
    if (length < sizeof key) {
        for (std::size_t i = 0; i < length; ++i) key[i] = dos::dos_toupper(name[i]);
        it = table.first_by_name.find(std::string_view(key, length));
    } else {
        it = table.first_by_name.find(upper(name));
    }
    return it == table.first_by_name.end() ? nullptr : it->second;
}

void set_text(run::Run& run, Variable& var, const char* text) {
    var.text_value = text ? mem::OwnedText::copy(*run.mem, text) : mem::OwnedText();
}

void adopt_text(run::Run& run, Variable& var, char* owned) {
    var.text_value = owned ? mem::OwnedText(*run.mem, owned) : mem::OwnedText();
}

void remove_labels(run::Run&, VarTable& table) {
    mem::Owned<Variable>* link = &table.variables;
    Variable* last = nullptr;
    while (*link) {
        if ((*link)->type == type_label) {
            mem::Owned<Variable> rest = std::move((*link)->next);
            *link = std::move(rest);  // releases the label, its name and its text
        } else {
            last = link->get();
            link = &(*link)->next;
        }
    }
    table.variables_tail = last;
    table.first_by_name.clear();
    for (Variable* var = table.variables.get(); var; var = var->next.get())
        table.first_by_name.emplace(var->name.c_str(), var);
}

}  // namespace kaplore::vars
