// kaplib info: the disks of a set, each with its DISK.ID and libraries, and the sequence checked.
#include <iostream>

#include "commands.hpp"
#include "common.hpp"
#include "sources.hpp"

namespace kaplib {

namespace {

// `disk.libraries` holds indexes into `set.libraries`, so `set` must be the one this disk came
// from.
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

}  // namespace

// Lists the disks that could be read, then gathers the unread sources and the sequence problems.
// One problem of either kind is enough for exit_damaged, though the listing is printed all the
// same.
int info_command(const DosNames& dos_names, const InfoOptions& o) {
    // Disk order matters to the sequence check: SET comes first, then each --next as given.
    std::vector<std::string> sources{o.source};
    sources.insert(sources.end(), o.next.begin(), o.next.end());
    SourceSet set = open_sources(dos_names, sources, false);
    for (const auto& d : set.disks) print_disk(d, set);
    std::vector<std::string> problems = set.unread;
    for (const auto& p : sequence_problems(set)) problems.push_back(p.text);
    // Flushed so that the listing stands before the problems when both streams go to one terminal.
    std::cout << std::flush;
    for (const auto& p : problems) std::cerr << "kaplib: " << p << "\n";
    return problems.empty() ? 0 : exit_damaged;
}

}  // namespace kaplib
