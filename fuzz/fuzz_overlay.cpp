// The overlay volume of --list runs: the input is a series of DOS calls (create, write, truncate,
// remove, rename, make and remove a directory, attributes) on an overlay over a folder or over
// a floppy image, both holding A.TXT, C, SUB\B.DAT and SUB\DEEP. A model of the tree says what
// each call must do; after each one the overlay's listings and file contents must be the
// model's. Nothing may reach the base: its folder or image is byte for byte what it was, and no
// changed file names a host file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dos/config.hpp"
#include "dos/fat_format.hpp"
#include "dos/machine.hpp"
#include "dos/overlay_volume.hpp"
#include "dos/volume.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kaplore;
using Path = std::vector<std::string>;

// The bits check_dir compares. The directory and volume-label bits stay out of the mask, so a
// directory's entry can equal the plain value the model stores.
constexpr uint8_t settable = dos::attr::read_only | dos::attr::hidden | dos::attr::system | dos::attr::archive;

// One entry of the model. The root has no Node; is_dir answers for it by its empty path.
struct Node {
    bool dir = false;
    std::string content;
    std::optional<uint8_t> attributes;  // known after a set; a write may set the archive bit
    bool changed = false;               // written, made or moved by the calls
};

// The directories a step can name, whether or not they exist at that moment. C starts as a file,
// so calls inside it must be refused until it has been removed and made again as a directory.
const Path dirs[] = {{}, {"SUB"}, {"SUB", "DEEP"}, {"NEW"}, {"SUB", "NEW"}, {"C"}};
const char* const names[] = {"A.TXT", "B.DAT", "C", "SUB", "DEEP", "NEW", "E.BIN"};

// The map orders paths part by part, so {"SUB"} comes before {"SUB", "B.DAT"}. base_image and
// make_folder rely on this to make a directory before what lies in it.
std::map<Path, Node> base_tree() {
    std::map<Path, Node> tree;
    tree[{"A.TXT"}] = Node{false, std::string(100, 'a')};
    tree[{"C"}] = Node{false, ""};
    tree[{"SUB"}] = Node{true};
    tree[{"SUB", "B.DAT"}] = Node{false, std::string(3000, 'b')};
    tree[{"SUB", "DEEP"}] = Node{true};
    // Every seventh byte carries its position: offset 7 holds 1, offset 14 holds 2, and the count
    // wraps to 0 at offset 1792. Bytes read from a wrong place then differ from the model, which a
    // run of equal letters would hide.
    for (std::size_t i = 0; i < 3000; i += 7) tree[{"SUB", "B.DAT"}].content[i] = char(i / 7);
    return tree;
}

// The process number in the name keeps parallel fuzzing processes out of each other's folders. The
// folder is made once, at the first call.
fs::path scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kaplore-fuzz-overlay-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string dos_path(const Path& path) {
    std::string text = "C:";
    for (const auto& part : path) text += "\\" + part;
    return text;
}

// The base tree in a floppy image, written once through the machine.
const std::string& base_image() {
    static const std::string bytes = [] {
        fs::path image = scratch() / "made.img";
        dos::format_floppy_image(image.string(), dos::floppy_geometries().front(), "BASE");
        {
            // The machine lives in a block of its own, so it is destroyed before slurp reads the
            // image back.
            dos::MachineConfig config;
            config.drives[2].kind = dos::DriveKind::hard;
            config.drives[2].root = image.string();
            dos::Machine machine(config);
            for (const auto& [path, node] : base_tree()) {
                if (node.dir) {
                    machine.mkdir(dos_path(path));
                    continue;
                }
                int handle = -1;
                std::size_t written = 0;
                // A base that cannot be built would make each later comparison meaningless, so the
                // process ends here.
                if (machine.create(dos_path(path), 0, handle) != 0) std::abort();
                machine.write(handle, node.content.data(), node.content.size(), written);
                machine.close(handle);
            }
        }
        return slurp(image);
    }();
    return bytes;
}

// The base tree in a fresh folder.
void make_folder(const fs::path& root) {
    // The folder is wiped for each input, so that nothing left by an earlier one can enter the
    // snapshot.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root);
    for (const auto& [path, node] : base_tree()) {
        fs::path host = root;
        for (const auto& part : path) host /= part;
        if (node.dir)
            fs::create_directories(host);
        else
            std::ofstream(host, std::ios::binary) << node.content;
    }
}

// Maps each path relative to `root` to its bytes. A directory gets the entry "/", so one that
// appears or vanishes shows up even when it is empty.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files[entry.path().lexically_relative(root).string()] = entry.is_regular_file() ? slurp(entry.path()) : "/";
    return files;
}

// The abort is what makes the fuzzer keep the input as a crash. Callers rely on it not returning:
// check_dir dereferences its iterator right after the test that may call this.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "fuzz_overlay: %s\n", why.c_str());
    std::abort();
}

// Makes each call on the volume and on the model. The model changes only after the volume's result
// agreed with the model's rule, so tree_ stays the expected state for the next step.
class Run {
public:
    Run(dos::Volume& volume, bool host_base) : v_(volume), host_base_(host_base), tree_(base_tree()) {}

    // Takes one call from the input and moves the caller's `at` past it. For example 01 01 01 14
    // is op 1 (truncate), dirs[1] (SUB), names[1] (B.DAT) and 20 * 15 = 300, which cuts the file
    // to 300 bytes.
    void step(const uint8_t*& at, const uint8_t* end) {
        // Zeros stand in for bytes beyond the end, so a call cut off by the end of the input is
        // still carried out.
        auto byte = [&]() -> uint8_t { return at < end ? *at++ : 0; };
        uint8_t op = byte();
        const Path& dir = dirs[byte() % std::size(dirs)];
        std::string name = names[byte() % std::size(names)];
        Path path = joined(dir, name);
        switch (op % 8) {
        case 0: return write(dir, name, byte() * 5, byte() * 3, char(byte()));
        case 1: return truncate(dir, name, byte() * 15);
        case 2: return remove(dir, name);
        case 3: return rename(dir, name, dirs[byte() % std::size(dirs)], names[byte() % std::size(names)]);
        case 4: return mkdir(dir, name);
        case 5: return rmdir(dir, name);
        case 6: return set_attributes(dir, name, byte());
        default: return check_file(path);
        }
    }

    // Compares the whole state, not just the path last touched, so that a call's side effects
    // elsewhere are found. A directory renamed to a path outside `dirs` is not listed itself, but
    // the files below it are still opened and read.
    void check() {
        for (const auto& dir : dirs)
            if (is_dir(dir)) check_dir(dir);
        for (const auto& [path, node] : tree_) {
            if (node.dir) continue;
            check_file(path);
            // A changed file's bytes differ from the host's or have moved, so a host path for it
            // would lead a caller to the wrong data. The test applies to the folder base alone.
            if (host_base_ && node.changed && v_.host_path(parent(path), path.back()))
                fail(dos_path(path) + " changed, yet names a host file");
        }
    }

private:
    static Path joined(Path dir, const std::string& name) {
        dir.push_back(name);
        return dir;
    }
    static Path parent(Path path) {
        path.pop_back();
        return path;
    }
    // The empty path is the root, which exists without an entry in tree_. A missing path is
    // neither a directory nor a file.
    bool is_dir(const Path& path) const {
        if (path.empty()) return true;
        auto it = tree_.find(path);
        return it != tree_.end() && it->second.dir;
    }
    bool is_file(const Path& path) const {
        auto it = tree_.find(path);
        return it != tree_.end() && !it->second.dir;
    }
    bool exists(const Path& path) const { return tree_.count(path) != 0; }

    // A call the model says must succeed (`ok`) or fail.
    static void expect(const std::string& what, uint16_t code, bool ok) {
        // Only success or refusal is compared; the model does not predict which error code a
        // refusal brings.
        if (ok && code != 0) fail(what + ": refused with " + std::to_string(code));
        if (!ok && code == 0) fail(what + ": done, though the model refuses it");
    }

    // Opens the file if the model has it, else creates it. When the path is a directory, `existed`
    // is false and the create must be refused.
    void write(const Path& dir, const std::string& name, uint32_t length, uint32_t at, char fill) {
        Path path = joined(dir, name);
        std::string what = "write " + dos_path(path);
        std::unique_ptr<dos::VolumeFile> file;
        bool existed = is_file(path);
        uint16_t code =
            existed ? v_.open(dir, name, dos::open_mode::read_write, file) : v_.create(dir, name, 0, false, file);
        expect(what, code, is_dir(dir) && !is_dir(path));
        if (code != 0) return;
        Node& node = tree_[path];
        if (!existed) node = Node{};
        // The offset is brought within 0 to the file's size, so a write can extend the file but
        // leaves no gap of undefined bytes. In a file of 100 bytes, 252 becomes 252 % 101 = 50. A
        // new file is written from 0.
        at = existed ? at % (uint32_t(node.content.size()) + 1) : 0;
        std::string bytes(length, fill);
        file->seek(at);
        std::size_t written = 0;
        expect(what, file->write(bytes.data(), bytes.size(), written), true);
        if (written != bytes.size()) fail(what + ": a short count");
        expect(what, file->close(), true);
        // With 100 bytes, offset 50 and length 75, the content grows to 125 and bytes 50 to 124
        // are replaced. A length of 0 changes nothing in an existing file and leaves a new one
        // empty.
        if (node.content.size() < at + length) node.content.resize(at + length);
        node.content.replace(at, length, bytes);
        // The attributes count as unknown until the next set, and check_dir then skips their
        // comparison.
        node.attributes.reset();
        node.changed = true;
    }

    void truncate(const Path& dir, const std::string& name, uint32_t at) {
        Path path = joined(dir, name);
        std::unique_ptr<dos::VolumeFile> file;
        uint16_t code = v_.open(dir, name, dos::open_mode::read_write, file);
        expect("open " + dos_path(path), code, is_file(path));
        if (code != 0) return;
        Node& node = tree_[path];
        // The modulus allows 0 to the current size, so this call can shorten a file or leave its
        // length alone, but not grow it.
        at %= uint32_t(node.content.size()) + 1;
        file->seek(at);
        expect("truncate " + dos_path(path), file->truncate(), true);
        expect("close " + dos_path(path), file->close(), true);
        node.content.resize(at);
        node.attributes.reset();
        node.changed = true;
    }

    // Removing a directory or a missing path must be refused; the model then keeps its entries.
    void remove(const Path& dir, const std::string& name) {
        Path path = joined(dir, name);
        uint16_t code = v_.remove(dir, name);
        expect("remove " + dos_path(path), code, is_file(path));
        if (code == 0) tree_.erase(path);
    }

    // Moves a file or a whole directory. An existing target must be refused, and that includes
    // renaming a path to itself.
    void rename(const Path& dir, const std::string& name, const Path& to_dir, const std::string& to_name) {
        Path from = joined(dir, name), to = joined(to_dir, to_name);
        bool dir_moved = is_dir(from);
        if (dir_moved && dir != to_dir) return;  // DOS renames a directory within its parent only
        std::string what = "rename " + dos_path(from) + " " + dos_path(to);
        uint16_t code = v_.rename(dir, name, to_dir, to_name);
        expect(what, code, exists(from) && is_dir(dir) && is_dir(to_dir) && !exists(to));
        if (code != 0) return;
        // The moved entries are gathered apart and merged after the walk, so the loop does not
        // meet its own insertions.
        std::map<Path, Node> moved;
        for (auto it = tree_.begin(); it != tree_.end();) {
            // The prefix is compared by path parts, not by text. Renaming SUB to NEW turns {"SUB",
            // "B.DAT"} into {"NEW", "B.DAT"}: the new path followed by the parts after the old
            // one.
            if (it->first.size() >= from.size() && std::equal(from.begin(), from.end(), it->first.begin())) {
                Path now = to;
                now.insert(now.end(), it->first.begin() + long(from.size()), it->first.end());
                // Files below a renamed directory count as changed too, though their bytes were
                // not touched, because their paths no longer match the base.
                it->second.changed = true;
                moved[now] = std::move(it->second);
                it = tree_.erase(it);
            } else {
                ++it;
            }
        }
        // merge leaves behind keys that are already present. There are none, as the target did not
        // exist and the tree holds no children without their parent.
        tree_.merge(moved);
    }

    void mkdir(const Path& dir, const std::string& name) {
        Path path = joined(dir, name);
        uint16_t code = v_.mkdir(dir, name);
        expect("mkdir " + dos_path(path), code, is_dir(dir) && !exists(path));
        if (code == 0) tree_[path] = Node{true, "", std::nullopt, true};
    }

    // Emptiness is judged by any longer path starting with this one. At the start SUB must be
    // refused because of B.DAT, while SUB\DEEP may go.
    void rmdir(const Path& dir, const std::string& name) {
        Path path = joined(dir, name);
        bool empty = true;
        for (const auto& [p, node] : tree_)
            if (p.size() > path.size() && std::equal(path.begin(), path.end(), p.begin())) empty = false;
        uint16_t code = v_.rmdir(dir, name);
        expect("rmdir " + dos_path(path), code, is_dir(path) && empty);
        if (code == 0) tree_.erase(path);
    }

    void set_attributes(const Path& dir, const std::string& name, uint8_t attributes) {
        Path path = joined(dir, name);
        // The read-only bit is dropped because the model has no rule for it: it expects any file
        // it holds to open for writing and to be removable.
        attributes &= dos::attr::hidden | dos::attr::system | dos::attr::archive;
        uint16_t code = v_.set_attributes(dir, name, attributes);
        expect("attributes of " + dos_path(path), code, exists(path));
        if (code == 0) tree_[path].attributes = attributes;
    }

    // Compares both ways: each child in the model must be listed, and the equal count then shows
    // that the listing has no further names.
    void check_dir(const Path& dir) {
        std::vector<dos::VolumeEntry> entries;
        expect("list " + dos_path(dir), v_.list(dir, entries), true);
        // The pointers refer into `entries`, which must not be changed while this map is in use.
        std::map<std::string, const dos::VolumeEntry*> listed;
        for (const auto& e : entries)
            if (e.name != "." && e.name != "..") listed[e.name] = &e;
        std::size_t children = 0;
        for (const auto& [path, node] : tree_) {
            // Takes direct children only: paths one part longer than `dir` that begin with it. For
            // the root these are the paths of a single part.
            if (path.size() != dir.size() + 1 || !std::equal(dir.begin(), dir.end(), path.begin())) continue;
            ++children;
            auto it = listed.find(path.back());
            if (it == listed.end()) fail(dos_path(path) + " is missing from its directory's listing");
            const auto& e = *it->second;
            if (e.is_dir() != node.dir) fail(dos_path(path) + " is listed as the other kind");
            if (!node.dir && e.size != node.content.size())
                fail(dos_path(path) + " is listed with " + std::to_string(e.size) + " bytes, not " +
                     std::to_string(node.content.size()));
            if (node.attributes && (e.attributes & settable) != *node.attributes)
                fail(dos_path(path) + " is listed with other attributes");
        }
        if (children != listed.size()) fail(dos_path(dir) + " lists entries the model does not hold");
    }

    // Also serves as a step of its own, with a path that may be missing or a directory; the open
    // must then be refused.
    void check_file(const Path& path) {
        std::unique_ptr<dos::VolumeFile> file;
        uint16_t code = v_.open(parent(path), path.back(), dos::open_mode::read, file);
        expect("open " + dos_path(path), code, is_file(path));
        if (code != 0) return;
        // One byte more than the reported size is asked for, so a file that yields data beyond its
        // size is caught by the comparison below.
        std::string text(file->size() + 1, '\0');
        std::size_t got = 0;
        expect("read " + dos_path(path), file->read(text.data(), text.size(), got), true);
        file->close();
        text.resize(got);
        if (text != tree_[path].content) fail(dos_path(path) + " reads other bytes than were written");
        // The size found by lookup is checked against the bytes actually read, since it comes by
        // another call than the open file's.
        Lookup found;
        expect("lookup " + dos_path(path), v_.lookup(parent(path), path.back(), found), true);
        if (!found.entry || found.entry->size != text.size()) fail(dos_path(path) + ": its lookup differs");
    }
    using Lookup = dos::Lookup;

    // Borrowed from the caller, which must keep the volume alive as long as the Run is used.
    dos::Volume& v_;
    bool host_base_;
    std::map<Path, Node> tree_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The lowest bit of the first byte picks the base: a folder when odd, a floppy image when
    // even. The calls start at the second byte.
    bool host_base = data[0] & 1;
    fs::path folder = scratch() / "folder", image = scratch() / "base.img";
    std::string problem;
    std::unique_ptr<dos::Volume> base;
    std::map<std::string, std::string> before;
    if (host_base) {
        make_folder(folder);
        before = snapshot(folder);
        base = dos::host_volume(folder.string());
    } else {
        // The image is written afresh for each input. The temporary stream is closed at the end of
        // this statement, before the image is mounted.
        std::ofstream(image, std::ios::binary | std::ios::trunc) << base_image();
        base = dos::mount_medium(image.string(), "", true, problem);
    }
    if (!base) fail("the base cannot be mounted: " + problem);
    auto overlay = dos::overlay_volume(std::move(base));
    Run run(*overlay, host_base);
    const uint8_t* at = data + 1;
    const uint8_t* end = data + size;
    // The limit of 200 steps bounds the work for a long input, because the whole tree is checked
    // after each step.
    for (int steps = 0; at < end && steps < 200; ++steps) {
        run.step(at, end);
        run.check();
    }
    if (!overlay->commit().empty()) fail("the overlay's commit failed");
    // The overlay and the base it took over are destroyed before the comparison, so writes made on
    // closing would be seen as well. `run` still refers to the overlay and must not be used from
    // here on.
    overlay.reset();
    if (host_base ? snapshot(folder) != before : slurp(image) != base_image()) fail("the base was changed");
    return 0;
}
