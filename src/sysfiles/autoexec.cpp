// The AUTOEXEC.BAT editor: the PATH statement, the SET lines and whole lines.
#include "sysfiles/autoexec.hpp"

#include <string>
#include <vector>

#include "run/run.hpp"
#include "script/context.hpp"
#include "script/directives.hpp"
#include "script/reader.hpp"
#include "sysfiles/editors.hpp"
#include "ui/ui.hpp"

namespace kaplore::sysfiles {

namespace {

namespace tok = script::tok;
using script::AutoexecDirectives;

// The longest command line DOS takes; a PATH statement must stay below it.
constexpr std::size_t command_line_limit = 128;

// The characters that may stand between PATH or SET and what follows, and between PATH entries:
// "PATH C:\DOS" and "PATH=C:\DOS" are both accepted.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == '=' || c == ';'; }

// Characters that continue a directory name: a node followed by one of them is only a part
// of a longer entry.
bool continues_node(char c) {
    return script::is_alnum((unsigned char)c) || c == '.' || c == ':' || c == '\\' || c == '/';
}

// Looking at the first slot is enough for the two arrays, because they are filled from the front
// and the loops here stop at the first null slot.
bool has_work(const AutoexecDirectives& record) { return record.path_nodes[0] || record.verbatim[0] || record.sets; }

void refuse_node(run::Run& run, script::Token mode, const std::string& node) {
    ui::Ui& u = *run.ui;
    const int w = ui::anykey_window;
    u.wputs(w, "The directory \"%s\" for the PATH statement", node.c_str());
    u.wputs(w, "in the %s file will not be added, as adding", mode == tok::diskproto ? "AUTOEXEC.NEW" : "AUTOEXEC.BAT");
    u.wputs(w, "it would make the total length of the PATH statement");
    u.wputs(w, "more than 127 characters, the command line limit.");
    u.wputs_text(w, " ");
    u.wputs(w, "You will have to hand-edit the PATH statement and");
    u.wputs(w, "remove one or more directories from it before adding");
    u.wputs(w, "this directory to it.");
    u.show_and_wait(w);
}

// Takes every PATH node out of the record, releasing it; the nodes come back in order.
std::vector<std::string> take_path_nodes(AutoexecDirectives& record) {
    std::vector<std::string> nodes;
    for (std::size_t i = 0; i < record.path_nodes.size() && record.path_nodes[i]; ++i) {
        nodes.emplace_back(record.path_nodes[i].c_str());
        record.path_nodes[i].reset();
    }
    return nodes;
}

class Editor : public AutoexecMerge {
public:
    using AutoexecMerge::AutoexecMerge;

    void merge_lines() {
        run.reader->reader_reset();
        std::string line;
        bool blank = false;
        while (read_system_line(run, file, line, blank)) {
            if (blank) {
                write_system_line(run, file, line);
                continue;
            }
            drop_one_trailing_blank(line);
            merge_line(line);
        }
    }

    void add_missing() {
        add_path_statement();
        add_missing_sets();
        add_verbatim_lines();
    }

private:
    // Every line is written exactly once, either by the PATH or SET step that claims it or
    // unchanged at the end. Only the first PATH statement receives the new nodes; later ones pass
    // through the remaining steps like other lines.
    void merge_line(const std::string& line) {
        Statement statement = statement_of(line);
        if (!path_seen) {
            std::string upper = upper_copy(line);
            std::size_t word = path_statement_word(upper, statement.start);
            if (word != std::string::npos) {
                path_seen = true;
                // In "SET PATH=" the word lies after the start of the statement, which is how the
                // SET form is told from a plain PATH.
                merge_path_line(line, upper, word, word != statement.start);
                return;
            }
        }
        if (merge_set_line(line, statement)) return;
        mark_verbatim_present(std::string_view(line).substr(statement.start));
        write_system_line(run, file, line);
    }

    void merge_path_line(const std::string& line, std::string work, std::size_t word, bool set_form) {
        ui::Ui& u = *run.ui;
        const script::Token mode = record.mode;
        trim_trailing_blanks(work);
        if (word + 4 == work.size())
            work += set_form ? '=' : ' ';
        else if (work.back() != ';' && work.back() != '=')
            work += ';';
        int appended = 0;
        for (const std::string& node : take_path_nodes(record)) {
            if (path_node_present(work, node)) continue;
            if (mode != tok::screenproto && work.size() + node.size() + 1 >= command_line_limit) {
                refuse_node(run, mode, node);
                continue;
            }
            work += node + ";";
            ++appended;
            file.changed = true;
            if (reports())
                u.wputs(ui::console, "The node \"%s\" %s added to the existing PATH command\n", node.c_str(),
                        file.change_verb);
        }
        if (appended == 0) {
            write_system_line(run, file, line);
            return;
        }
        trim_trailing_blanks(work);
        if (work.back() == ';') work.pop_back();
        write_system_line(run, file, work);
    }

    void mark_verbatim_present(std::string_view statement) {
        std::string command(statement);
        trim_trailing_blanks(command);
        for (std::size_t i = 0; i < record.verbatim.size() && record.verbatim[i]; ++i) {
            std::string_view text = record.verbatim[i].c_str();
            if (text.empty()) continue;
            std::string wanted(text.substr(statement_of(text).start));
            trim_trailing_blanks(wanted);
            if (iequals(wanted, command)) record.verbatim[i].get()[0] = '\0';
        }
    }

    void add_path_statement() {
        std::vector<std::string> nodes = take_path_nodes(record);
        if (path_seen || nodes.empty()) return;
        std::string line = "PATH=";
        for (const std::string& node : nodes) {
            std::string upper = upper_copy(node);
            if (path_node_present(line, upper)) continue;
            line += upper + ";";
        }
        if (line.back() != ';') return;
        line.pop_back();
        file.changed = true;
        if (reports()) run.ui->wputs(ui::console, "A \"%s\" line %s added\n", line.c_str(), file.change_verb);
        write_system_line(run, file, line);
    }

    void add_verbatim_lines() {
        for (std::size_t i = 0; i < record.verbatim.size() && record.verbatim[i]; ++i) {
            const char* text = record.verbatim[i].c_str();
            if (!text[0]) continue;
            file.changed = true;
            if (reports()) run.ui->wputs(ui::console, "The entire line \"%s\" %s added\n", text, file.change_verb);
            write_system_line(run, file, text);
        }
    }
};

}  // namespace

// Finds where the command begins, past blanks and one at sign: "  @ SET X=1" gives start 4 with
// at_sign set. On a blank line start equals the length, which is still valid for substr.
Statement statement_of(std::string_view line) {
    Statement s;
    std::size_t i = 0;
    while (i < line.size() && is_blank_or_tab(line[i])) ++i;
    if (i < line.size() && line[i] == '@') {
        s.at_sign = true;
        ++i;
        while (i < line.size() && is_blank_or_tab(line[i])) ++i;
    }
    s.start = i;
    return s;
}

// Gives the position of the word PATH when the line sets it, otherwise npos. The text must already
// be in upper case. "SET PATH=C:\DOS" gives 4, while "SET MYPATH=X" fails because no blank
// precedes the word.
std::size_t path_statement_word(std::string_view upper, std::size_t statement) {
    constexpr auto none = std::string_view::npos;
    std::size_t first = upper.find("PATH");
    if (first == none || (first > 0 && !is_blank_or_tab(upper[first - 1]))) return none;
    std::size_t word = none;
    if (upper.substr(statement, 4) == "PATH") {
        word = statement;
    } else if (upper.substr(statement, 3) == "SET") {
        std::size_t i = statement + 3;
        while (i < upper.size() && is_separator(upper[i])) ++i;
        if (i > statement + 3 && upper.substr(i, 4) == "PATH") word = i;
    }
    // The first PATH in the line must be the one that the statement sets, not a later mention.
    if (word != first) return none;
    std::size_t end = word + 4;
    // A separator or the end must follow, so "PATHEXT" is not taken for PATH.
    return end == upper.size() || is_separator(upper[end]) ? word : none;
}

// Looks for the node as a whole entry, ignoring case. In "PATH=C:\DOS\UTIL;C:\DOS" the first
// "C:\DOS" is followed by a backslash and is only part of an entry; the search goes on and accepts
// the second. An empty node counts as present, so callers never add one.
bool path_node_present(std::string_view line, std::string_view node) {
    if (node.empty()) return true;
    std::string haystack = upper_copy(line), needle = upper_copy(node);
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
        bool starts_entry = at == 0 || is_separator(haystack[at - 1]);
        std::size_t end = at + needle.size();
        bool ends_entry = end == haystack.size() || !continues_node(haystack[end]);
        if (starts_entry && ends_entry) return true;
    }
    return false;
}

void merge_autoexec(run::Run& run, script::ScriptContext& ctx) {
    if (!ctx.autoexec) return;
    if (!has_work(*ctx.autoexec)) {
        script::release_autoexec(ctx);
        return;
    }
    Editor editor(run, *ctx.autoexec);
    char boot = boot_drive_letter(run, ctx);
    prepare_system_file(run, ctx, editor.record.mode, boot, autoexec_names, editor.file);
    guarded_merge(run, editor.file, [&] {
        editor.merge_lines();
        editor.add_missing();
        close_system_file(run, editor.file, "AUTOEXEC");
    });
    run.ui->wputs(ui::console, "\n\n");
    report_system_file(run, ctx, editor.file, editor.record.mode, autoexec_names);
    script::release_autoexec(ctx);
}

}  // namespace kaplore::sysfiles
