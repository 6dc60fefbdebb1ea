// Archives (zip, .imz, .gz, ...): the input is the archive. Its disk images are listed and
// each of the first few mounted through libarchive into the FAT volume, where every file of
// every directory is listed and read, and its bytes taken as one member.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/media.hpp"
#include "dos/volume.hpp"

namespace {

using namespace kaplore;

void read_all(dos::Volume& volume, const dos::DirPath& dir, const std::string& name) {
    std::unique_ptr<dos::VolumeFile> file;
    if (volume.open(dir, name, 0, file) != 0) return;
    char buffer[4096];
    std::size_t got = 0;
    do {
        got = 0;
    } while (file->read(buffer, sizeof buffer, got) == 0 && got > 0);
    file->close();
}

void walk(dos::Volume& volume, const dos::DirPath& dir, int depth) {
    std::vector<dos::VolumeEntry> entries;
    if (volume.list(dir, entries) != 0) return;
    for (const auto& e : entries) {
        if (e.name == "." || e.name == "..") continue;
        if (!e.is_dir()) {
            read_all(volume, dir, e.name);
        } else if (depth < 3) {
            auto inner = dir;
            inner.push_back(e.name);
            walk(volume, inner, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("kaplore-fuzz-archive-" + std::to_string(::getpid()) + ".zip"))
            .string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!dos::is_archive(path)) return 0;
    std::string problem;
    auto members = dos::archive_disks(path, problem);
    for (std::size_t i = 0; i < members.size() && i < 3; ++i) {
        std::vector<unsigned char> bytes;
        dos::archive_member(path, members[i], bytes, problem);
        auto volume = dos::mount_medium(path, members[i], false, problem);
        if (volume) walk(*volume, {}, 0);
    }
    dos::medium_problem(path, "");
    return 0;
}
