// FAT images: the input is a disk image. It is mounted as a write-protected floppy, where
// every file of every directory is listed and read, and as a writable hard disk, where a file
// is made, written, renamed and removed and a directory made: all through the DOS calls.
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/config.hpp"
#include "dos/machine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kaplore;

const fs::path& scratch() {
    static const fs::path dir = [] {
        char name[] = "/tmp/kaplore-fuzz-fat-XXXXXX";
        return fs::path(mkdtemp(name));
    }();
    return dir;
}

void write_file(const fs::path& path, const uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void read_all(dos::Machine& machine, const std::string& path) {
    int handle = -1;
    if (machine.open(path, dos::open_mode::read, handle) != 0) return;
    char buffer[4096];
    std::size_t got = 0;
    while (machine.read(handle, buffer, sizeof buffer, got) == 0 && got > 0) {
    }
    machine.close(handle);
}

void walk(dos::Machine& machine, const std::string& dir, int depth) {
    dos::FindData found;
    uint8_t all = dos::attr::directory | dos::attr::hidden | dos::attr::system | dos::attr::read_only;
    for (uint16_t error = machine.find_first(dir + "\\*.*", all, found); error == 0; error = machine.find_next(found)) {
        if (found.name == "." || found.name == "..") continue;
        std::string path = dir + "\\" + found.name;
        if (found.attributes & dos::attr::directory) {
            if (depth < 4) walk(machine, path, depth + 1);
        } else {
            read_all(machine, path);
        }
    }
}

void write_some(dos::Machine& machine) {
    int handle = -1;
    if (machine.create("C:\\NEW.TXT", 0, handle) == 0) {
        std::string text(3000, 'x');
        std::size_t written = 0;
        machine.write(handle, text.data(), text.size(), written);
        machine.close(handle);
    }
    machine.rename("C:\\NEW.TXT", "C:\\RENAMED.TXT");
    machine.mkdir("C:\\NEWDIR");
    walk(machine, "C:", 0);
    machine.remove("C:\\RENAMED.TXT");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fs::path floppy = scratch() / "floppy.img", hard = scratch() / "hard.img";
    write_file(floppy, data, size);
    write_file(hard, data, size);
    dos::MachineConfig config;
    config.drives[0].kind = dos::DriveKind::floppy;
    config.drives[0].media = {floppy.string()};
    config.drives[0].inserted = 0;
    config.drives[2].kind = dos::DriveKind::hard;
    config.drives[2].root = hard.string();
    try {
        dos::Machine machine(config);
        walk(machine, "A:", 0);
        write_some(machine);
    } catch (const std::exception&) {
        // An image the machine refuses outright is an answer, not a finding.
    }
    return 0;
}
