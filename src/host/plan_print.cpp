/*
 * Turns the plan of a run into text for a reader or into one JSON document. Both forms walk the
 * planned files and then the system files, and convert DOS texts with one small object built on
 * the machine's code page. The text form keeps files written by script verbs in a table of their
 * own, while JSON has a single list with the verb in `by`. System file diffs compare text saved in
 * the plan with what the machine reads now, so the machine must still hold the run's results when
 * either form is made.
 */
#include "host/plan_print.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "dos/codepage.hpp"
#include "host/cp437.hpp"
#include "host/unified_diff.hpp"

namespace kaplore::host {

namespace {

// DOS text as UTF-8, converted once from the machine's code page (dos_text_to_utf8).
class Utf8 {
public:
    // Keeps a reference into the machine, so this object must not outlive it.
    explicit Utf8(const dos::Machine& machine) : codepage_(machine.codepage()) {}
    std::string operator()(const std::string& dos_text) const { return dos_text_to_utf8(codepage_, dos_text); }
    // Several DOS texts, each converted, joined.
    std::string joined(const std::vector<std::string>& words, const char* separator) const {
        // The separator goes in once something has been written, so an empty list gives an empty
        // text, which or_dash can turn into a dash.
        std::string out;
        for (const auto& word : words) out += (out.empty() ? "" : separator) + (*this)(word);
        return out;
    }

private:
    const dos::Codepage& codepage_;
};

std::string options_text(const std::vector<uint16_t>& options) {
    std::string out;
    for (auto option : options) out += (out.empty() ? "" : " ") + std::to_string(option);
    return out;
}

// The diff of one changed system file, before against what the run left.
std::string system_file_diff(const run::ChangedSystemFile& file, dos::Machine& machine) {
    Utf8 utf8(machine);
    std::string name = utf8(file.path);
    // An empty earlier text gets the old name /dev/null, the usual way for a diff to show a new
    // file.
    return unified_diff(utf8(file.before), utf8(dos_file_text(machine, file.path)),
                        file.before.empty() ? "/dev/null" : name + " (before)", name + " (after)");
}

bool by_verb(const run::PlannedFile& file) { return !file.by.empty(); }

// Columns padded to their widest cell (counted in characters, not bytes).
std::string table(const std::vector<std::vector<std::string>>& rows) {
    // Skips UTF-8 continuation bytes (10xxxxxx): é is the two bytes C3 A9 and counts as one
    // column.
    auto width = [](const std::string& text) {
        return std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
    };
    // The first pass finds the widest cell of each column; widths grows as needed, so rows may
    // differ in length.
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], width(row[i]));
        }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // The last cell is not padded, so no line ends in filler. In a column 6 wide the cell
            // "AB" gets 6 - 2 + 2 = 6 spaces; the subtraction cannot wrap, because widths holds
            // the maximum.
            if (i + 1 < row.size()) line += std::string(widths[i] - width(row[i]) + 2, ' ');
        }
        out += "  " + line + "\n";
    }
    return out;
}

// A cell already in UTF-8, or "-" for none.
std::string or_dash(const std::string& text) { return text.empty() ? "-" : text; }

}  // namespace

// Reads in blocks of up to 4096 bytes until a read fails or returns nothing. A read error
// therefore ends the text early without a report, and a file that cannot be opened looks the same
// as an empty one.
std::string dos_file_text(dos::Machine& machine, const std::string& path) {
    int handle = -1;
    if (machine.open(path, dos::open_mode::read, handle) != 0) return {};
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while (machine.read(handle, buffer, sizeof buffer, got) == 0 && got > 0) text.append(buffer, got);
    machine.close(handle);
    return text;
}

std::string plan_text(const run::PlanListing& plan, dos::Machine& machine) {
    Utf8 utf8(machine);
    const auto& files = plan.files();
    std::string out;
    // The heading is row 0 of this table and of the verbs' table, hence the "- 1" in the counts
    // and the "> 1" tests further down.
    std::vector<std::vector<std::string>> rows{{"DISK", "LIBRARY", "MEMBER", "FRAGMENTS", "SIZE", "STORED", "OVERWRITE",
                                                "ACTION", "GROUPS", "OPTIONS", "OUTPUT"}};
    std::vector<std::vector<std::string>> verbs{{"BY", "SOURCE", "SIZE", "ACTION", "OUTPUT"}};
    for (const auto& file : files) {
        if (by_verb(file)) {
            // A verb's file goes to the second table and skips the first, so the two counts do not
            // overlap.
            verbs.push_back(
                {utf8(file.by), or_dash(utf8(file.name)), std::to_string(file.size), file.action, utf8(file.output)});
            continue;
        }
        rows.push_back(
            {or_dash(utf8.joined(file.disks, ", ")), or_dash(utf8(file.source.library)), utf8(file.name),
             std::to_string(file.fragments), std::to_string(file.size), std::to_string(file.stored), file.overwrite,
             file.action, or_dash(utf8.joined(file.conditions.groups, " ")),
             or_dash(options_text(file.conditions.options)),
             utf8(file.output) + (file.output_disk.empty() ? "" : " (on \"" + utf8(file.output_disk) + "\")")});
    }
    out += "Files the installation writes (" + std::to_string(rows.size() - 1) + "):\n";
    out += rows.size() > 1 ? table(rows) : "  none\n";
    if (verbs.size() > 1)
        out += "\nFiles the script's verbs write (" + std::to_string(verbs.size() - 1) + "):\n" + table(verbs);
    out += "\nSystem files:\n";
    if (plan.system_files().empty()) out += "  no changes\n";
    for (const auto& file : plan.system_files()) {
        std::string diff = system_file_diff(file, machine);
        // A system file is listed even when its diff is empty, since the run did write it.
        out += diff.empty() ? "  " + utf8(file.path) + ": written unchanged\n" : diff;
        if (!file.backup.empty()) out += "  (the original is kept as " + utf8(file.backup) + ")\n";
    }
    return out;
}

std::string plan_json(const run::PlanListing& plan, dos::Machine& machine, const RunReport* report) {
    using json = nlohmann::ordered_json;
    Utf8 utf8(machine);
    // An absent text becomes JSON null, so a consumer can tell it from a real value.
    auto text_or_null = [&](const std::string& text) { return text.empty() ? json(nullptr) : json(utf8(text)); };
    json files = json::array();
    for (const auto& file : plan.files()) {
        // With a library the name is reported as `member` and `file` is null; without one it is
        // the other way round.
        bool member = !file.source.library.empty();
        json groups = json::array(), disks = json::array();
        for (const auto& group : file.conditions.groups) groups.push_back(utf8(group));
        for (const auto& disk : file.disks) disks.push_back(utf8(disk));
        files.push_back({{"disk", by_verb(file) ? json(nullptr) : text_or_null(file.source.disk)},
                         {"disks", disks},
                         {"library", member ? json(utf8(file.source.library)) : json(nullptr)},
                         {"member", member ? json(utf8(file.name)) : json(nullptr)},
                         {"file", member ? json(nullptr) : text_or_null(file.name)},
                         {"output", utf8(file.output)},
                         {"output_disk", text_or_null(file.output_disk)},
                         {"size", file.size},
                         {"stored", file.stored},
                         {"fragments", file.fragments},
                         {"overwrite", file.overwrite},
                         {"action", file.action},
                         {"groups", groups},
                         {"options", file.conditions.options},
                         {"by", text_or_null(file.by)}});
    }
    json system_files = json::array();
    for (const auto& file : plan.system_files())
        system_files.push_back({{"path", utf8(file.path)},
                                {"backup", text_or_null(file.backup)},
                                {"diff", system_file_diff(file, machine)}});
    json document = {{"files", files}, {"system_files", system_files}};
    // Parsed back from text so that `result` nests as an object and not as a quoted string.
    if (report) document["result"] = json::parse(outcome_json(*report));
    // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
    // would throw and lose the whole document.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace kaplore::host
