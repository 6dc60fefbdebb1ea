// SET lines of AUTOEXEC.BAT: replacing a value, or adding directories at its end or front.
#include <string>
#include <vector>

#include "run/run.hpp"
#include "script/directives.hpp"
#include "sysfiles/autoexec.hpp"
#include "sysfiles/nodes.hpp"
#include "ui/ui.hpp"

namespace kaplore::sysfiles {

namespace {

namespace tok = script::tok;

// Letter case is ignored, so a directory spelled c:\lib is not added beside C:\LIB.
bool contains_node(const std::vector<std::string>& nodes, std::string_view node) {
    for (const std::string& n : nodes)
        if (iequals(n, node)) return true;
    return false;
}

// An empty list gives an empty text, which add_missing_sets takes as nothing to write for an
// append or front directive.
std::string join(const std::vector<std::string>& nodes) {
    std::string text;
    for (const std::string& n : nodes) text += (text.empty() ? "" : ";") + n;
    return text;
}

// Walks the list with plain pointers, so the directive keeps ownership; the texts are copied into
// the result.
std::vector<std::string> directive_nodes(const script::SetDirective& d) {
    std::vector<std::string> nodes;
    for (const script::ValueNode* v = d.first.get(); v; v = v->next.get()) nodes.emplace_back(v->text.c_str());
    return nodes;
}

// The value without trailing blanks and separators, so that a node can follow a ';'.
std::string value_body(std::string value) {
    while (!value.empty() && (is_blank_or_tab(value.back()) || value.back() == ';')) value.pop_back();
    // A value of nothing but blanks and ';' comes back empty, and merge_set_line then writes the
    // new directories without a joining ';'.
    return value;
}

}  // namespace

bool AutoexecMerge::reports() const { return reports_changes(record.mode, record.flags); }

// On false, out may be half filled, because set_word and name are stored before the later tests.
bool parse_set_line(std::string_view line, const Statement& statement, SetLine& out) {
    std::size_t i = statement.start;
    // The length test comes first because line[i + 3] is read in the same condition. The blank
    // required after the word keeps "SETUP" from passing as SET.
    if (line.size() < i + 4 || !iequals(line.substr(i, 3), "SET") || !is_blank_or_tab(line[i + 3])) return false;
    out.set_word = std::string(line.substr(i, 3));
    i += 3;
    while (i < line.size() && is_blank_or_tab(line[i])) ++i;
    std::size_t name_start = i;
    while (i < line.size() && !is_blank_or_tab(line[i]) && line[i] != '=') ++i;
    if (i == name_start) return false;
    out.name = std::string(line.substr(name_start, i - name_start));
    while (i < line.size() && is_blank_or_tab(line[i])) ++i;
    if (i >= line.size() || line[i] != '=') return false;
    ++i;
    while (i < line.size() && is_blank_or_tab(line[i])) ++i;
    // "SET LIB=" with no value is refused, so merge_set_line leaves its directives open for a
    // later line or for add_missing_sets.
    if (i >= line.size()) return false;
    out.value = std::string(line.substr(i));
    return true;
}

bool AutoexecMerge::merge_set_line(const std::string& line, const Statement& statement) {
    SetLine set;
    if (!parse_set_line(line, statement, set)) return false;
    ui::Ui& u = *run.ui;
    bool matched = false;
    for (script::SetDirective* d = record.sets.get(); d; d = d->next.get()) {
        // A directive is used once: the first line that matches marks it applied, and
        // add_missing_sets passes over it afterwards.
        if ((d->flags & script::directive_flags::applied) || !iequals(d->name.c_str(), set.name)) continue;
        d->flags |= script::directive_flags::applied;
        matched = true;
        if (d->kind == tok::setreplace) {
            const char* wanted = d->first ? d->first->text.c_str() : "";
            // A value that differs only in letter case counts as equal and keeps its old spelling.
            if (iequals(set.value, wanted)) continue;
            file.changed = true;
            if (reports())
                u.wputs(ui::console, "The variable \"%s\" %s changed to equal \"%s\"\n", d->name.c_str(),
                        file.change_verb, wanted);
            set.value = wanted;
            break;
        }
        // The old value is kept as written; only directories it lacks are added.
        std::vector<std::string> present = path_nodes(set.value);
        // Catches a directory named twice within one directive. The list above is taken anew from
        // set.value for each directive, so it already holds what an earlier one added.
        std::vector<std::string> added;
        for (const std::string& node : directive_nodes(*d)) {
            if (contains_node(present, node) || contains_node(added, node)) continue;
            added.push_back(node);
            file.changed = true;
            if (reports())
                u.wputs(ui::console, "The node \"%s\" %s added to the \"%s\" variable\n", node.c_str(),
                        file.change_verb, d->name.c_str());
        }
        if (added.empty()) continue;
        // With "C:\LIB;" in the file and D:\LIB requested, old becomes "C:\LIB"; appending gives
        // "C:\LIB;D:\LIB", the other kind "D:\LIB;C:\LIB".
        std::string old = value_body(set.value);
        if (d->kind == tok::setappend)
            set.value = old.empty() ? join(added) : old + ";" + join(added);
        else
            set.value = old.empty() ? join(added) : join(added) + ";" + old;
    }
    if (!matched) return false;
    // A matched line is rebuilt from its parts even if its value stayed the same, so "@set  Lib =
    // C:\A;" comes out as "@set Lib=C:\A".
    std::string merged = (statement.at_sign ? "@" : "") + set.set_word + " " + set.name + "=" + set.value;
    trim_trailing_blanks(merged);
    if (!merged.empty() && merged.back() == ';') merged.pop_back();
    write_system_line(run, file, merged);
    return true;
}

// Must run after the last line has been merged, since only then does a missing applied flag mean
// that the file has no line for the directive.
void AutoexecMerge::add_missing_sets() {
    ui::Ui& u = *run.ui;
    for (script::SetDirective* d = record.sets.get(); d; d = d->next.get()) {
        if (d->flags & script::directive_flags::applied) continue;
        std::string value;
        if (d->kind == tok::setreplace) {
            // An empty replacement is still written, as "SET NAME=", unlike an empty list of
            // directories.
            value = d->first ? d->first->text.c_str() : "";
        } else {
            value = join(directive_nodes(*d));
            if (value.empty()) continue;  // nothing to add to a variable the file never sets
        }
        file.changed = true;
        if (reports())
            u.wputs(ui::console, "The new variable \"%s\" %s set to \"%s\"\n", d->name.c_str(), file.change_verb,
                    value.c_str());
        write_system_line(run, file, std::string("SET ") + d->name.c_str() + "=" + value);
    }
}

}  // namespace kaplore::sysfiles
