// kaplib info: the disks of a set, each with its DISK.ID and libraries, and the sequence checked.
#include <cctype>
#include <iostream>
#include <map>
#include <optional>

#include "commands.hpp"
#include "common.hpp"
#include "sources.hpp"

namespace kaplib {

namespace {

// The number at the end of a text ("Disk 12", "set/DISK12", "disk12.img"), if any.
std::optional<unsigned> trailing_number(std::string text) {
    auto dot = text.rfind('.');
    auto slash = text.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) text.erase(dot);
    std::size_t end = text.size(), start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
    if (start == end || end - start > 6) return std::nullopt;
    return unsigned(std::stoul(text.substr(start)));
}

// The disk's number in its set: from its label, else from its name.
std::optional<unsigned> disk_number(const SetDisk& disk) {
    if (disk.id)
        if (auto n = trailing_number(disk.id->label)) return n;
    return trailing_number(disk.name);
}

void print_disk(const SetDisk& disk, const SourceSet& set) {
    std::cout << printable(disk.name) << ":\n";
    if (disk.id)
        std::cout << "  label   " << printable(disk.id->label) << "\n  product " << printable(disk.id->product)
                  << "\n  version " << printable(disk.id->version) << "\n";
    else
        std::cout << "  no DISK.ID\n";
    if (disk.libraries.empty()) std::cout << "  no library\n";
    for (std::size_t l : disk.libraries)
        std::cout << "  library " << printable(set.libraries[l].path().filename().string()) << " ("
                  << set.libraries[l].size() << " bytes)\n";
}

// What is wrong with the sequence: disks missing from it, labels given twice.
std::vector<std::string> sequence_problems(const SourceSet& set) {
    std::vector<std::string> problems;
    std::map<std::string, std::string> labels;
    for (const auto& d : set.disks) {
        if (!d.id) continue;
        auto [at, fresh] = labels.emplace(d.id->label, d.name);
        if (!fresh)
            problems.push_back("the label \"" + printable(d.id->label) + "\" is given twice: " + printable(at->second) +
                               " and " + printable(d.name));
    }
    std::map<unsigned, bool> numbers;
    for (const auto& d : set.disks)
        if (auto n = disk_number(d)) numbers[*n] = true;
    if (numbers.empty()) return problems;
    for (unsigned n = 1; n < numbers.rbegin()->first; ++n)
        if (!numbers.count(n)) problems.push_back("disk " + std::to_string(n) + " is missing from the set");
    return problems;
}

}  // namespace

int info_command(const InfoOptions& o) {
    std::vector<std::string> sources{o.source};
    sources.insert(sources.end(), o.next.begin(), o.next.end());
    SourceSet set = open_sources(sources, false);
    for (const auto& d : set.disks) print_disk(d, set);
    auto problems = set.unread;
    for (auto& p : sequence_problems(set)) problems.push_back(std::move(p));
    std::cout << std::flush;
    for (const auto& p : problems) std::cerr << "kaplib: " << p << "\n";
    return problems.empty() ? 0 : exit_damaged;
}

}  // namespace kaplib
