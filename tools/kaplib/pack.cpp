// kaplib pack: sub-files appended to a library.
#include <iostream>

#include "codepage.hpp"
#include "commands.hpp"
#include "common.hpp"
#include "library_file.hpp"
#include "output_file.hpp"

namespace kaplib {

namespace {

// Walks an existing library to the end: appending to a damaged one is refused.
void require_sound(const Library& library) {
    LibraryWalk walk(library);
    Subfile s;
    // The loop body is empty because only the walk's end state matters: damage() is read once
    // next() has returned false, and an empty text lets the append go on.
    while (walk.next(s)) {
    }
    if (!walk.damage().empty())
        throw Failure(exit_damaged, printable(library.path().string()) + ": " + walk.damage() +
                                        " (not appending to a damaged library)");
}

void copy_library(const Library& library, OutputFile& out) {
    Bytes buffer(1 << 16);
    for (uint64_t at = 0; at < library.size();) {
        std::size_t got = library.read(at, buffer.data(), buffer.size());
        // A read of nothing before size() bytes are copied would leave `at` unchanged and repeat
        // the loop forever, so it ends the command.
        if (got == 0) throw Failure(exit_damaged, printable(library.path().string()) + ": shorter than it was");
        out.write(buffer.data(), got);
        at += got;
    }
}

}  // namespace

int pack_command(const DosNames& dos_names, const PackOptions& o) {
    std::unique_ptr<Library> existing;
    if (fs::exists(o.library)) {
        existing = std::make_unique<Library>(dos_names, o.library);
        require_sound(*existing);
    }
    // Every name is checked before anything is compressed or written.
    std::vector<std::string> names;
    for (const auto& file : o.files) {
        require_regular_file(file);
        names.push_back(subfile_name(dos_names, file));
    }
    // All files are packed into memory before the output is opened, so a failure while packing
    // leaves no output begun.
    std::vector<Packed> packed = pack_files(dos_names, o.files, names, {o.store, o.level, o.timestamps, false, true});
    OutputFile out(o.library);
    // The old bytes go first and the new sub-files after them, so a new sub-file wins over an old
    // one of the same name where the last one counts.
    if (existing) copy_library(*existing, out);
    for (const Packed& p : packed) {
        auto header = kaplore::format::encode_subfile_header(p.header);
        out.write(header.data(), header.size());
        out.write(p.stored.data(), p.stored.size());
    }
    out.commit();
    return 0;
}

}  // namespace kaplib
