// kaplib disks: a distribution disk set with split files and its @DEFINEDISK blocks.
#include <algorithm>
#include <set>
#include <sstream>

#include "commands.hpp"
#include "common.hpp"
#include "dos/fat_format.hpp"
#include "dos/fat_volume.hpp"
#include "dos/machine.hpp"
#include "format/crc.hpp"
#include "format/encoder.hpp"
#include "format/framing.hpp"

namespace kaplib {

using namespace kaplore;

namespace {

constexpr std::size_t smallest_fragment = 256;  // less room than this on a disk: start the next one

// One @FILE line of the script. For a split file the first fragment carries the whole expanded
// size and the continuations carry 0.
struct Entry {
    std::string name;
    uint32_t size = 0;
    bool continuation = false;
};

struct Disk {
    Bytes library;
    std::vector<Entry> entries;
};

// Fills the disks one after another: disks_.back() is the current disk, and the ones before it are
// not changed again. Files go in through add_file; write and script then read the finished list.
// The options are held by reference and must outlive the set.
class DiskSet {
public:
    explicit DiskSet(const DisksOptions& o) : o_(o) { disks_.emplace_back(); }

    // Library bytes still free on the current disk, after DISK.ID and the reserve.
    std::size_t room() const {
        // DISK.ID takes whole clusters, and its length depends on the digits of the disk number.
        // With a capacity of 10000, clusters of 1024 and a 40-byte DISK.ID, 1024 bytes are used
        // and the other 8976 are rounded down to 8 clusters, so the library may grow to 8192
        // bytes.
        uint64_t used = round(disk_id(unsigned(disks_.size())).size()) + (disks_.size() == 1 ? o_.reserve_first : 0);
        if (used >= o_.capacity) return 0;
        uint64_t library_max = (o_.capacity - used) / o_.cluster * o_.cluster;
        uint64_t have = disks_.back().library.size();
        return library_max > have ? std::size_t(library_max - have) : 0;
    }

    // Appends header and data without looking at room(); the caller has to have made sure that
    // both fit.
    void add(const format::SubfileHeader& h, const Bytes& stored, Entry entry) {
        auto bytes = format::encode_subfile_header(h);
        Disk& d = disks_.back();
        d.library.insert(d.library.end(), bytes.begin(), bytes.end());
        d.library.insert(d.library.end(), stored.begin(), stored.end());
        d.entries.push_back(std::move(entry));
    }

    // The check keeps add_file from opening disks forever when even a fresh one cannot take a
    // smallest fragment. It also keeps the subtraction from room() in split from wrapping below
    // zero.
    void next_disk() {
        disks_.emplace_back();
        if (room() < format::subfile_header_size + smallest_fragment)
            throw Failure(exit_usage, "--capacity " + std::to_string(o_.capacity) + " leaves no room for files");
    }

    // Places a packed file: whole where it fits, else split from its stream, which was encoded once.
    void add_file(const Packed& p) {
        const std::string& name = p.header.name;
        // Runs at most twice: after next_disk there is room for at least a smallest fragment, so
        // the second pass either places the file whole or goes on to split it.
        for (;;) {
            if (format::subfile_header_size + p.stored.size() <= room()) {
                add(p.header, p.stored, {name, p.header.expanded_size, false});
                return;
            }
            if (room() >= format::subfile_header_size + smallest_fragment) break;
            next_disk();
        }
        split(p.header, p.stream, name);
    }

    // The stream's data bytes cut into fragments, each framed on its own and each filling its disk.
    void split(format::SubfileHeader h, const Bytes& raw, const std::string& name) {
        h.technique = format::technique_lh5;
        std::size_t at = 0;
        for (uint16_t fragment = 1; at < raw.size(); ++fragment) {
            // The first fragment goes on the current disk, where add_file has already found enough
            // room.
            if (fragment > 1) next_disk();
            // Takes as many stream bytes as still fit once framed. A stream of 2500 bytes with
            // room for 1000 on the first disk and 1200 on later ones is cut into 1000, 1200 and
            // 300, and the third fragment gets the last flag.
            std::size_t take = std::min(raw.size() - at, format::data_capacity(room() - format::subfile_header_size));
            Bytes stored = format::frame_stream({raw.data() + at, take});
            at += take;
            h.fragment = fragment;
            h.fragment_flags = at == raw.size() ? format::fragment_last : 0;
            h.stored_size = uint32_t(stored.size());
            h.crc_stored = format::updcrc(format::crc_start, stored.data(), stored.size());
            add(h, stored, {name, fragment == 1 ? h.expanded_size : 0, fragment > 1});
        }
    }

    // room() measures this same text, so a change here also changes how much library fits on a
    // disk.
    std::string disk_id(unsigned number) const {
        return o_.product + "\r\n" + o_.version + "\r\n" + label(number) + "\r\n";
    }
    std::string label(unsigned number) const { return o_.label_prefix + std::to_string(number); }

    void write() const {
        if (o_.image) return write_images();
        for (unsigned i = 0; i < disks_.size(); ++i) {
            fs::path dir = fs::path(o_.out) / ("DISK" + std::to_string(i + 1));
            fs::create_directories(dir);
            write_text_file(dir / "DISK.ID", disk_id(i + 1));
            write_file_atomically(dir / o_.library, disks_[i].library);
        }
    }

    // Each disk a fresh image, its files written through the machine's FAT volume.
    void write_images() const {
        // The pointer is not tested here because disks_command has already refused a capacity that
        // no floppy geometry covers.
        const dos::FloppyGeometry& geometry = *dos::smallest_floppy_for(o_.capacity);
        fs::create_directories(o_.out);
        for (unsigned i = 0; i < disks_.size(); ++i) {
            fs::path path = fs::path(o_.out) / ("DISK" + std::to_string(i + 1) + ".IMG");
            // The image is built under a .part name and renamed once it is complete, so a failure
            // leaves no half-written .IMG for this disk; images of earlier disks stay.
            fs::path work = path.string() + ".part";
            std::string problem = dos::format_floppy_image(work, geometry, label(i + 1));
            if (problem.empty()) problem = fill_image(work, i);
            if (!problem.empty()) {
                std::error_code ec;
                fs::remove(work, ec);
                throw Failure(exit_damaged, printable(problem));
            }
            fs::rename(work, path);
        }
    }

    std::string fill_image(const fs::path& path, unsigned disk) const {
        std::string problem;
        auto store = dos::open_image_file(path, true, problem);
        // The volume takes over the store, so both are closed when this method returns.
        auto volume = store ? dos::fat_volume(std::move(store), problem) : nullptr;
        if (!volume) return path.string() + ": " + problem;
        std::string id = disk_id(disk + 1);
        problem = put_file(*volume, "DISK.ID", Bytes(id.begin(), id.end()));
        if (problem.empty()) problem = put_file(*volume, o_.library, disks_[disk].library);
        // Commit is reached only when both files went in without a problem.
        if (problem.empty()) problem = volume->commit();
        return problem.empty() ? problem : path.string() + ": " + problem;
    }

    static std::string put_file(dos::Volume& volume, const std::string& name, const Bytes& data) {
        std::unique_ptr<dos::VolumeFile> file;
        std::size_t written = 0;
        uint16_t code = volume.create({}, name, dos::attr::archive, true, file);
        if (code == 0) code = file->write(data.data(), data.size(), written);
        // The file is closed even after a failed write, and the earlier error code wins over the
        // one from close.
        if (file) {
            uint16_t closed = file->close();
            if (code == 0) code = closed;
        }
        // A write may report success and still take fewer bytes; that is read as a full image.
        if (code == 0 && written != data.size()) return name + ": the image is full";
        return code == 0 ? std::string{} : name + ": DOS error " + std::to_string(code);
    }

    std::string script() const {
        std::ostringstream s;
        s << "// Distribution disks of " << o_.product << " " << o_.version << ", made by kaplib disks\n";
        for (unsigned i = 0; i < disks_.size(); ++i) {
            s << "@DEFINEDISK\n    @LABEL = \"" << label(i + 1) << "\"\n    @BEGINLIB " << o_.library << "\n";
            for (const auto& e : disks_[i].entries) {
                s << "        @FILE " << e.name;
                // The index counts from 0 and the disks from 1, so i is the number of the previous
                // disk: at i = 1, which is DISK2, the comment names disk 1.
                if (e.continuation) s << "    // continues the split file from disk " << i;
                s << "\n";
                if (o_.sizes && !e.continuation) s << "            @SIZE " << e.size << "\n";
            }
            s << "    @ENDLIB\n@ENDDISK\n\n";
        }
        return s.str();
    }

    std::size_t count() const { return disks_.size(); }

private:
    // Rounds up to whole clusters: with clusters of 512, 30 bytes become 512, 512 stay 512 and 0
    // stays 0. The cluster size must not be 0, which disks_command checks.
    uint64_t round(uint64_t bytes) const { return (bytes + o_.cluster - 1) / o_.cluster * o_.cluster; }

    const DisksOptions& o_;
    std::vector<Disk> disks_;
};

// These texts go into quoted script strings and the lines of DISK.ID, where a quote or line end
// would break the syntax. Ctrl-Z marks the end of a text file under DOS.
void check_text(const std::string& what, const std::string& value) {
    if (value.empty() || value.find_first_of("\"\r\n\x1a") != std::string::npos)
        throw Failure(exit_usage, what + " must be non-empty and hold no quote, line end or Ctrl-Z");
}

}  // namespace

int disks_command(const DosNames& dos_names, const DisksOptions& o) {
    std::error_code ec;
    if (fs::exists(o.out, ec) && !fs::is_directory(o.out, ec))
        throw Failure(exit_usage, "--out " + printable(o.out) + ": not a directory");
    check_text("--product", o.product);
    check_text("--version", o.version);
    // The appended digit lets an empty prefix through, since the labels are then plain numbers.
    check_text("--label-prefix", o.label_prefix + "1");
    if (!format::valid_83_name(format::normalise_83(o.library)))
        throw Failure(exit_usage, "--library " + o.library + ": not a valid DOS 8.3 file name");
    if (o.cluster == 0) throw Failure(exit_usage, "--cluster must be at least 1");
    std::set<std::string> seen;
    std::vector<std::string> names;
    for (const auto& f : o.files) {
        require_regular_file(f);
        std::string name = subfile_name(dos_names, f);
        // Compares the names as they will be in the library, so two different host paths that map
        // to one DOS name are refused too.
        if (!seen.insert(name).second) throw Failure(exit_usage, f + ": a second file named " + name);
        names.push_back(name);
    }
    DisksOptions normalised = o;
    normalised.library = format::normalise_83(o.library);
    if (o.image) {
        const dos::FloppyGeometry* geometry = dos::smallest_floppy_for(o.capacity);
        if (!geometry)
            throw Failure(exit_usage, "--capacity " + std::to_string(o.capacity) + " is more than a " +
                                          dos::floppy_geometries().back().name + " floppy holds");
        // In an image the floppy's own cluster size decides how much fits, so it replaces the one
        // from --cluster.
        normalised.cluster = geometry->cluster_bytes();
    }
    DiskSet set(normalised);
    // next_disk checks only the disks it opens. The first one is checked here, with its extra
    // reserve counted.
    if (set.room() < format::subfile_header_size + smallest_fragment)
        throw Failure(exit_usage, "--capacity " + std::to_string(o.capacity) + " leaves no room for files");
    std::vector<Packed> packed = pack_files(dos_names, o.files, names, {false, o.level, o.timestamps, true, true});
    for (Packed& p : packed) {
        set.add_file(p);
        // Releasing each file as soon as it is placed keeps the packed data from being held twice
        // for the whole run.
        p = Packed{};  // its bytes are in the disk's library now
    }
    set.write();
    fs::path script = o.script.empty() ? fs::path(o.out) / "DISKS.TXT" : fs::path(o.script);
    write_text_file(script, set.script());
    return 0;
}

}  // namespace kaplib
