// The FAT writer from a hostile starting image: the input's first byte counts the call bytes
// that follow it, the rest is the image. The calls (create and write, remove, rename, make and
// remove a directory) run on the image as a hard disk; then the image is mounted afresh. What
// the calls wrote must read back, and an image the writer could change must still be one it
// may change (the mount-time check finds no damage the writer made).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "dos/config.hpp"
#include "dos/errors.hpp"
#include "dos/machine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kaplore;

const char* const paths[] = {"C:\\F0.TXT",     "C:\\F1.TXT",      "C:\\NEW.TXT",     "C:\\SUB\\F2.TXT",
                             "C:\\SUB\\N.TXT", "C:\\DIR1\\X.TXT", "C:\\DIR1\\Y.DAT", "C:\\LONGNA~1.TXT"};
const char* const dirs[] = {"C:\\DIR1", "C:\\SUB", "C:\\DIR2"};

const fs::path& scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kaplore-fuzz-fat-write-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

dos::MachineConfig hard_disk(const fs::path& image) {
    dos::MachineConfig config;
    config.drives[2].kind = dos::DriveKind::hard;
    config.drives[2].root = image.string();
    config.virtual_clock = true;
    return config;
}

uint16_t read_file(dos::Machine& machine, const std::string& path, std::string& text) {
    int handle = -1;
    if (auto e = machine.open(path, dos::open_mode::read, handle)) return e;
    char buffer[4096];
    std::size_t got = 0;
    uint16_t e = 0;
    while ((e = machine.read(handle, buffer, sizeof buffer, got)) == 0 && got > 0) text.append(buffer, got);
    machine.close(handle);
    return e;
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "fuzz_fat_write: %s\n", why.c_str());
    std::abort();
}

// The calls, and what the files they wrote hold.
class Calls {
public:
    explicit Calls(dos::Machine& machine) : m_(machine) {}

    void run(const uint8_t* at, const uint8_t* end) {
        auto byte = [&]() -> uint8_t { return at < end ? *at++ : 0; };
        while (at < end) {
            uint8_t op = byte();
            std::string path = paths[byte() % std::size(paths)];
            switch (op % 5) {
            case 0: write(path, std::size_t(byte()) * 97 + byte(), char(byte())); break;
            case 1:
                if (m_.remove(path) == 0) files_.erase(path);
                break;
            case 2: rename(path, paths[byte() % std::size(paths)]); break;
            case 3: m_.mkdir(dirs[byte() % std::size(dirs)]); break;
            default: rmdir(dirs[byte() % std::size(dirs)]); break;
            }
        }
    }

    bool wrote() const { return wrote_; }
    const std::map<std::string, std::string>& files() const { return files_; }

private:
    void write(const std::string& path, std::size_t length, char fill) {
        int handle = -1;
        files_.erase(path);
        if (m_.create(path, 0, handle) != 0) return;
        std::string bytes(length, fill);
        std::size_t written = 0;
        uint16_t e = m_.write(handle, bytes.data(), bytes.size(), written);
        if (m_.close(handle) != 0 || e != 0) return;
        wrote_ = true;
        files_[path] = bytes.substr(0, written);
    }

    void rename(const std::string& from, const std::string& to) {
        if (m_.rename(from, to) != 0) return;
        auto it = files_.find(from);
        if (it == files_.end()) {
            files_.erase(to);
            return;
        }
        files_[to] = it->second;
        files_.erase(from);
    }

    void rmdir(const std::string& dir) {
        if (m_.rmdir(dir) != 0) return;
        std::erase_if(files_, [&](const auto& file) { return file.first.rfind(dir + "\\", 0) == 0; });
    }

    dos::Machine& m_;
    std::map<std::string, std::string> files_;
    bool wrote_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t calls = std::min<std::size_t>(data[0], size - 1);
    const uint8_t* image_bytes = data + 1 + calls;
    fs::path image = scratch() / "disk.img";
    std::ofstream(image, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image_bytes), std::streamsize(size - 1 - calls));
    std::map<std::string, std::string> written;
    bool wrote = false;
    try {
        dos::Machine machine(hard_disk(image));
        Calls run(machine);
        run.run(data + 1, data + 1 + calls);
        written = run.files();
        wrote = run.wrote();
    } catch (const std::exception&) {
        return 0;  // an image the machine refuses outright is an answer, not a finding
    }
    if (!wrote) return 0;
    try {
        dos::Machine machine(hard_disk(image));
        for (const auto& [path, bytes] : written) {
            std::string text;
            if (auto e = read_file(machine, path, text)) fail(path + ": cannot be read back: " + std::to_string(e));
            if (text != bytes) fail(path + ": reads back other bytes than were written");
        }
        int handle = -1;
        if (machine.create("C:\\PROBE.TMP", 0, handle) == dos::err_general_failure)
            fail("the image the calls wrote is damaged");
        if (handle >= 0) machine.close(handle);
    } catch (const std::exception& e) {
        fail(std::string("the written image is refused: ") + e.what());
    }
    return 0;
}
