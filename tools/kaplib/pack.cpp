// kaplib pack: sub-files appended to a library.
#include <iostream>

#include "commands.hpp"
#include "common.hpp"

namespace kaplib {

int pack_command(const PackOptions& o) {
    Bytes library;
    if (fs::exists(o.library)) {
        Library existing = load_library(o.library);
        if (!existing.damage.empty())
            throw Failure(exit_damaged, o.library + ": " + existing.damage + " (not appending to a damaged library)");
        library = std::move(existing.bytes);
    }
    // Every name is checked before anything is compressed or written.
    std::vector<std::string> names;
    for (const auto& file : o.files) {
        names.push_back(subfile_name(file));
        require_regular_file(file);
    }
    std::vector<Packed> packed = pack_files(o.files, names, o.store, o.level);
    for (const Packed& p : packed) {
        auto header = kaplore::install::encode_subfile_header(p.header);
        library.insert(library.end(), header.begin(), header.end());
        library.insert(library.end(), p.stored.begin(), p.stored.end());
    }
    write_file_atomically(o.library, library);
    return 0;
}

}  // namespace kaplib
