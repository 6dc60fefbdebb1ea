/*
 * Opens the paths a command names and gathers what they hold into one SourceSet: library files,
 * disk folders, disk images and archives of either. SetBuilder::source picks the way by what the
 * path is, and each way ends in a SetDisk with its DISK.ID, script and libraries. The set's
 * libraries and disk_of run in parallel, disk_of giving the disk of the library at the same place,
 * and additions and removals must keep them so. open_sources lets the first Failure through;
 * open_readable_sources undoes the failed source, notes why and goes on. The functions at the end
 * read disk numbers out of labels and names and look for gaps and doubles.
 */
#include "sources.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include "codepage.hpp"
#include "common.hpp"
#include "dos/errors.hpp"
#include "dos/media.hpp"
#include "dos/volume.hpp"

namespace kaplib {

using namespace kaplore;

// The cast matters: toupper is undefined for the negative values that bytes above 127 have where
// char is signed.
std::string upper_ascii(std::string text) {
    for (auto& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

namespace {

constexpr const char* script_name = "KAPLORE.DAT";
// 3,145,728 bytes, the most that take_image_file reads of a script.
constexpr uint64_t script_limit = uint64_t(3) << 20;  // a script lives on a floppy disk

bool is_image(const fs::path& path) {
    return fs::is_regular_file(path) && (dos::medium_name(path.filename().string()) || dos::is_archive(path.string()));
}

// A DOS error from reading an image, as DOS names the medium errors.
std::string dos_error_text(uint16_t code) {
    switch (code) {
    case dos::err_sector_not_found: return "Sector not found";
    case dos::err_read_fault: return "Read fault";
    case dos::err_general_failure: return "General failure";
    case dos::err_crc: return "Data error (CRC)";
    default: return "DOS error " + std::to_string(code);
    }
}

}  // namespace

// Looks at the name up to its first dot: "DISK1" and "disk12.img" are disks of a set, "DISK" has
// no number and "DISK1A" ends in a letter, so neither of those is.
bool disk_entry_name(const std::string& name) {
    std::string stem = upper_ascii(name.substr(0, name.find('.')));
    if (stem.size() < 5 || stem.compare(0, 4, "DISK") != 0) return false;
    return std::all_of(stem.begin() + 4, stem.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

DiskId parse_disk_id(const Bytes& bytes) {
    std::vector<std::string> lines(1);
    for (uint8_t b : bytes) {
        if (b == 0x1A) break;
        if (b == '\n') {
            if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
            lines.emplace_back();
        } else {
            lines.back() += char(b);
        }
    }
    // A text of fewer than three lines gets empty ones, so the three reads below stay in bounds;
    // lines past the third are ignored.
    lines.resize(std::max<std::size_t>(lines.size(), 3));
    return {lines[0], lines[1], lines[2]};
}

namespace {

// The test for a library is that its first bytes decode as a subfile header. Fewer bytes than a
// header may be given; the minimum keeps the view within what was read.
bool library_head(const uint8_t* bytes, std::size_t have) {
    format::SubfileHeader header;
    return format::decode_subfile_header({bytes, std::min(have, format::subfile_header_size)}, header) ==
           format::HeaderProblem::none;
}

// A zip of no member at all: its end record, and nothing before it.
bool empty_zip(const std::string& path) {
    char head[4] = {};
    std::ifstream in(path, std::ios::binary);
    return in.read(head, sizeof head) && std::memcmp(head, "PK\x05\x06", 4) == 0;
}

// What an archive without a library holds, for the one line that refuses it.
std::string archive_holds(const std::vector<std::string>& members) {
    std::string names;
    // Names the first three members and counts the rest: five members give "the archive holds 5
    // files (A, B, C and 2 more) and no disk image".
    for (std::size_t i = 0; i < members.size() && i < 3; ++i) names += (i ? ", " : "") + members[i];
    if (members.size() > 3) names += " and " + std::to_string(members.size() - 3) + " more";
    return "the archive holds " + std::to_string(members.size()) + (members.size() == 1 ? " file (" : " files (") +
           names + ") and no disk image";
}

// Reads only the first header. For a file inside an image this read can throw the Failure of
// ImageFile::read, which image() catches.
bool looks_like_library(const Library& library) {
    uint8_t bytes[format::subfile_header_size];
    return library_head(bytes, library.read(0, bytes, sizeof bytes));
}

// A DISK.ID is three short lines: what lies past its first kilobytes is no part of them.
constexpr std::size_t disk_id_bytes = dos::head_bytes;

// A file shorter than the buffer puts the stream in a failed state, yet gcount still tells how
// much came, and the buffer is cut to that. A file that cannot be opened gives no bytes.
Bytes disk_id_head(const fs::path& path) {
    Bytes bytes(disk_id_bytes);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

// A file of an image read where it lies, under a lock its image's other files share (the
// engines of extract and test read from several threads, and a volume serves one at a time).
class ImageFile : public LibrarySource {
public:
    ImageFile(std::shared_ptr<dos::Volume> volume, std::shared_ptr<std::mutex> lock,
              std::unique_ptr<dos::VolumeFile> file, std::string shown)
        : volume_(std::move(volume)), lock_(std::move(lock)), file_(std::move(file)), shown_(std::move(shown)) {}
    ~ImageFile() override { file_->close(); }

    uint64_t size() const override { return file_->size(); }
    std::size_t read(uint64_t offset, void* buffer, std::size_t count) const override {
        // Held over both the seek and the read: another file of the same volume must not come
        // between them.
        std::lock_guard hold(*lock_);
        if (offset >= file_->size()) return 0;
        // Asking for 512 bytes at 900 in a file of 1000 gives 100. A FAT file's size is a 32-bit
        // number, so an offset below it fits the cast in the next line.
        count = std::size_t(std::min<uint64_t>(count, file_->size() - offset));
        file_->seek(uint32_t(offset));
        std::size_t got = 0;
        uint16_t code = file_->read(buffer, count, got);
        // The count was already cut to the end of the file, so a read that reports success with
        // fewer bytes is treated as a failure, not as the end.
        if (code == 0 && got != count) code = dos::err_general_failure;
        if (code != 0) throw Failure(exit_damaged, shown_ + ": cannot be read: " + dos_error_text(code));
        return got;
    }

private:
    // Members are destroyed in reverse order, so with the volume declared first file_ is gone
    // before this share of it is let go.
    std::shared_ptr<dos::Volume> volume_;  // outlives its file
    std::shared_ptr<std::mutex> lock_;
    std::unique_ptr<dos::VolumeFile> file_;
    std::string shown_;
};

// Adds sources to a SetBuilder's set one after the other. A disk is filled first and added last:
// add_library writes down the place the disk will have, and add_disk must follow before another
// disk is begun.
class SetBuilder {
public:
    SetBuilder(const DosNames& dos_names, SourceSet& set) : dos_names_(dos_names), set_(set) {}

    void source(const std::string& path) {
        std::error_code ec;
        // With the error code a missing path does not throw here; it is neither folder nor file
        // and falls through to the Library below.
        auto status = fs::status(path, ec);
        if (fs::is_directory(status)) return folder(path);
        if (fs::is_regular_file(status) && is_image(path)) return image_or_archive(path);
        // Comes before the disk is added, so if the library cannot be opened, nothing is left in
        // the set.
        set_.libraries.emplace_back(dos_names_, path);  // a library file, or the failure that names the path
        set_.disks.push_back({path, std::nullopt, {set_.libraries.size() - 1}, DiskKind::library, path, ""});
        // The disk is already in the list here, hence the minus one; add_library runs before its
        // disk is added and uses the size itself.
        set_.disk_of.push_back(set_.disks.size() - 1);
    }

    // Why the set holds no library, when it came from an archive of plain files.
    const std::string& holds() const { return holds_; }

private:
    // A folder with entries such as DISK1 or DISK2.IMG is a set, and its other entries are
    // ignored. Without such entries the folder is itself one disk.
    void folder(const fs::path& dir) {
        set_.plain = false;
        std::vector<std::string> disks;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (disk_entry_name(name) && (e.is_directory() || is_image(e.path()))) disks.push_back(name);
        }
        if (disks.empty()) return disk_folder(dir);
        // In natural order DISK2 comes before DISK10, which plain text order would turn round. The
        // order here decides the disks' numbers.
        std::sort(disks.begin(), disks.end(), [](const std::string& a, const std::string& b) {
            return dos::natural_less(upper_ascii(a), upper_ascii(b));
        });
        for (const auto& d : disks) {
            fs::path p = dir / d;
            if (fs::is_directory(p))
                disk_folder(p);
            else
                image_or_archive(p.string());
        }
    }

    void disk_folder(const fs::path& dir) {
        // The disk is built up on its own and joins the set at the end of the method, even when it
        // holds no library, so that a missing or empty disk can still be told apart.
        SetDisk disk{dir.string(), std::nullopt, {}, DiskKind::folder, dir.string(), ""};
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
            return upper_ascii(a.filename().string()) < upper_ascii(b.filename().string());
        });
        for (const auto& f : files) {
            std::string name = upper_ascii(f.filename().string());
            // The name of each file is noted, library or not, since a script may name a file that
            // lies loose on the disk.
            disk.root_files.push_back(name);
            if (name == "DISK.ID") {
                disk.id = parse_disk_id(disk_id_head(f));
                continue;
            }
            if (name == script_name) disk.script = read_file(f);
            // Each remaining file is opened as a library on trial and kept only if its first
            // header decodes.
            Library library(dos_names_, f);
            if (looks_like_library(library)) add_library(disk, std::move(library));
        }
        add_disk(std::move(disk));
    }

    void image_or_archive(const std::string& path) {
        set_.plain = false;
        // Asked before anything else, so that an archive with no members gets a message of its
        // own.
        if (empty_zip(path))
            throw Failure(exit_usage, printable(path) + ": the archive is empty: no disk image, no library");
        if (!dos::is_archive(path)) return image(path, "", path, DiskKind::image);
        std::string problem;
        auto members = dos::archive_disks(path, problem);
        if (members.empty()) throw Failure(exit_usage, printable(problem));
        // Several files and none an image: the files of disks (a lone member is an image, as in a .gz).
        if (members.size() > 1 && std::none_of(members.begin(), members.end(), dos::image_name))
            return zipped_folders(path, members);
        for (const auto& m : members) {
            // A lone member is shown under the archive's own path and counts as a plain image.
            // With two, "set.zip" gives disks shown as "set.zip/DISK1.IMG" and
            // "set.zip/DISK2.IMG".
            bool alone = members.size() == 1;
            image(path, m, alone ? path : path + "/" + m, alone ? DiskKind::image : DiskKind::archived_image);
        }
    }

    // An archive of disk folders (DISK1/FILES.LIB, ...) or of one disk's files: a disk for
    // each folder, in natural order.
    void zipped_folders(const std::string& path, const std::vector<std::string>& members) {
        // Kept for the message of open_sources, should the whole set turn out to hold no library;
        // not needed once there is one.
        if (set_.libraries.empty()) holds_ = archive_holds(members);
        std::map<std::string, std::vector<std::string>> folders;
        for (const auto& m : members) {
            auto slash = m.rfind('/');
            // "DISK1/FILES.LIB" is filed under "DISK1", and a member without a slash under the
            // empty name, which stands for the archive's top.
            folders[slash == std::string::npos ? "" : m.substr(0, slash)].push_back(m);
        }
        std::vector<std::string> order;
        for (const auto& [folder, files] : folders) order.push_back(folder);
        std::sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
            return dos::natural_less(upper_ascii(a), upper_ascii(b));
        });
        // Read once for all folders, before the loop, which then takes the bytes out by member
        // name.
        auto kept = wanted_files(path);
        for (const auto& folder : order) {
            auto& files = folders[folder];
            std::sort(files.begin(), files.end(),
                      [](const std::string& a, const std::string& b) { return upper_ascii(a) < upper_ascii(b); });
            SetDisk disk{
                folder.empty() ? path : path + "/" + folder, std::nullopt, {}, DiskKind::archived_folder, path, folder};
            for (const auto& m : files) {
                // Without a slash rfind gives npos, and npos plus one wraps to 0, so the whole
                // name is taken.
                std::string name = upper_ascii(m.substr(m.rfind('/') + 1));
                disk.root_files.push_back(name);
                auto found = kept.find(m);
                // Neither a library, a script nor a DISK.ID: its name is on record in root_files,
                // its contents are not needed.
                if (found == kept.end()) continue;
                if (name == "DISK.ID") {
                    disk.id = parse_disk_id(found->second);
                    continue;
                }
                if (name == script_name) {
                    disk.script = std::move(found->second);
                    continue;
                }
                // The bytes are moved out of the map, not copied. Each member belongs to one
                // folder and is met once, so the emptied entry is not used again.
                add_library(disk, Library(dos_names_, fs::path(path) / m, std::move(found->second)));
            }
            // A folder with neither a library nor a DISK.ID, such as one of plain documents, is
            // not counted as a disk. One with a library is always added, as its entries in disk_of
            // need.
            if (!disk.libraries.empty() || disk.id) add_disk(std::move(disk));
        }
    }

    static bool is_disk_id(const std::string& member) {
        return upper_ascii(member.substr(member.rfind('/') + 1)) == "DISK.ID";
    }
    static bool is_script(const std::string& member) {
        return upper_ascii(member.substr(member.rfind('/') + 1)) == script_name;
    }

    // The DISK.IDs and libraries of an archive by member name, read in one pass: a listing
    // costs one walk of the archive however many files it holds, and what is neither is never
    // inflated past its first bytes.
    static std::map<std::string, Bytes> wanted_files(const std::string& path) {
        std::map<std::string, Bytes> kept;
        std::string problem;
        // Sees a member's name and first bytes and answers whether to unpack it whole; only then
        // does `take` receive it. The name tests come first, so a script is kept whatever its
        // bytes are.
        auto wanted = [&](const std::string& name, const Bytes& head) {
            if (is_script(name)) return true;  // the script is read whole: a catalogue checks its @FILEs
            if (!is_disk_id(name)) return library_head(head.data(), head.size());
            kept.emplace(name, head);  // the lines of a DISK.ID are all in its first bytes
            return false;
        };
        auto take = [&](const std::string& name, Bytes bytes) { kept.emplace(name, std::move(bytes)); };
        if (!dos::each_archive_file(path, dos::largest_archived_disk, wanted, take, problem))
            throw Failure(exit_damaged, printable(problem));
        return kept;
    }

    // The libraries in the root directory of one image, read through its FAT volume where they
    // lie: a listing reads their headers, never the whole of a file.
    void image(const std::string& path, const std::string& member, const std::string& shown, DiskKind kind) {
        std::string problem;
        std::shared_ptr<dos::Volume> volume = dos::mount_medium(path, member, false, problem);
        if (!volume) throw Failure(exit_usage, printable(problem));  // as the installer refuses the medium
        std::vector<dos::VolumeEntry> entries;
        // Without a root directory nothing of the image can be served, so this throws for the
        // whole source, while a single bad file below is only noted in unread.
        if (uint16_t code = volume->list({}, entries))
            throw Failure(exit_damaged, printable(shown) + ": cannot read the root directory: " + dos_error_text(code));
        std::sort(entries.begin(), entries.end(),
                  [](const dos::VolumeEntry& a, const dos::VolumeEntry& b) { return a.name < b.name; });
        SetDisk disk{shown, std::nullopt, {}, kind, path, member};
        // One lock for each image, shared by its files; files of different images do not wait for
        // each other.
        auto lock = std::make_shared<std::mutex>();
        for (const auto& e : entries) {
            if (e.is_dir()) continue;
            // Noted before the file is opened, so a file that cannot be read still counts as
            // present on the disk.
            disk.root_files.push_back(upper_ascii(e.name));
            std::string file_shown = printable(shown) + ": " + dos_names_.host_name(e.name);
            // One damaged file is named; the image's other files are still served.
            std::unique_ptr<dos::VolumeFile> opened;
            if (uint16_t code = volume->open({}, e.name, 0, opened)) {
                set_.unread.push_back(file_shown + ": cannot be read: " + dos_error_text(code));
                continue;
            }
            auto file = std::make_shared<ImageFile>(volume, lock, std::move(opened), file_shown);
            // Reading the DISK.ID, the script or a first header can fail; the file is then named
            // in unread and the loop goes on with the next one.
            try {
                take_image_file(disk, e.name, shown, std::move(file));
            } catch (const Failure& unreadable) {
                set_.unread.push_back(unreadable.what());
            }
        }
        add_disk(std::move(disk));
    }

    // A root file of an image: its DISK.ID, its script, or a library when it reads as one.
    void take_image_file(SetDisk& disk, const std::string& name, const std::string& shown,
                         std::shared_ptr<ImageFile> file) {
        if (name == "DISK.ID") {
            Bytes bytes(std::size_t(std::min<uint64_t>(file->size(), disk_id_bytes)));
            // Cut to what the read returned, so no zero bytes of the buffer are taken for text.
            bytes.resize(file->read(0, bytes.data(), bytes.size()));
            disk.id = parse_disk_id(bytes);
            return;
        }
        if (name == script_name) {
            Bytes script(std::size_t(std::min<uint64_t>(file->size(), script_limit)));
            script.resize(file->read(0, script.data(), script.size()));
            disk.script = std::move(script);
            return;
        }
        Library library(dos_names_, fs::path(shown) / dos_names_.host_name(name), std::move(file));
        if (looks_like_library(library)) add_library(disk, std::move(library));
    }

    // Must be called before add_disk for the same disk. With two disks in the set, disk_of gets 2,
    // the place the third will take when it is added.
    void add_library(SetDisk& disk, Library library) {
        set_.libraries.push_back(std::move(library));
        set_.disk_of.push_back(set_.disks.size());
        disk.libraries.push_back(set_.libraries.size() - 1);
    }
    void add_disk(SetDisk disk) { set_.disks.push_back(std::move(disk)); }

    const DosNames& dos_names_;
    SourceSet& set_;
    std::string holds_;
};

}  // namespace

// Disk numbers count from 1. Repeats next to each other are dropped, so pieces on disks 1, 1 and 2
// give {1, 2}. The place of a library comes from its address, so the file must have been found in
// this set's own libraries.
std::vector<unsigned> SourceSet::disks_of(const FileInSet& file) const {
    std::vector<unsigned> numbers;
    for (const auto& piece : file.pieces) {
        auto index = std::size_t(piece.library - libraries.data());
        unsigned number = unsigned(disk_of.at(index)) + 1;
        if (numbers.empty() || numbers.back() != number) numbers.push_back(number);
    }
    return numbers;
}

SourceSet open_readable_sources(const DosNames& dos_names, const std::vector<std::string>& sources,
                                std::vector<UnreadableSource>& unreadable) {
    SourceSet set;
    SetBuilder builder(dos_names, set);
    for (const auto& s : sources) {
        // The sizes before the source is read are the mark to go back to if it fails halfway, say
        // at the second image of an archive.
        std::size_t disks = set.disks.size(), libraries = set.libraries.size();
        try {
            builder.source(s);
        } catch (const Failure& f) {
            // What the source had added before it failed goes with it.
            set.disks.resize(disks);
            set.libraries.erase(set.libraries.begin() + std::ptrdiff_t(libraries), set.libraries.end());
            // Cut to the number of libraries, not of disks: it has one entry for each library.
            set.disk_of.resize(libraries);
            unreadable.push_back({s, f.what()});
        }
    }
    return set;
}

// Stops at the first source that fails, as its Failure is not caught here. `sources` must not be
// empty, because the message below names the first one.
SourceSet open_sources(const DosNames& dos_names, const std::vector<std::string>& sources, bool need_library) {
    SourceSet set;
    SetBuilder builder(dos_names, set);
    for (const auto& s : sources) builder.source(s);
    // Files that could not be read are named by the command, as the damage they are.
    if (((need_library && set.libraries.empty()) || set.disks.empty()) && set.unread.empty())
        throw Failure(exit_usage, printable(sources.front()) + ": holds no library" +
                                      (builder.holds().empty() ? "" : ": " + printable(builder.holds())));
    return set;
}

// The number at the end of a text ("Disk 12", "set/DISK12", "disk12.img"), if any.
std::optional<unsigned> trailing_number(std::string text) {
    auto dot = text.rfind('.');
    auto slash = text.rfind('/');
    // A dot counts as the start of an extension only after the last slash: "disk12.img" loses
    // ".img", while "set.v2/DISK12" stays whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) text.erase(dot);
    std::size_t end = text.size(), start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
    // More than six digits are not taken for a disk number, which also keeps the value within the
    // range of unsigned: the largest is 999999.
    if (start == end || end - start > 6) return std::nullopt;
    return unsigned(std::stoul(text.substr(start)));
}

// The label goes before the name: a disk labelled "Disk 3" in the folder DISK1 is number 3. A
// label that ends in no number falls back to the name.
std::optional<unsigned> disk_number(const SetDisk& disk) {
    if (disk.id)
        if (auto n = trailing_number(disk.id->label)) return n;
    return trailing_number(disk.name);
}

std::vector<SequenceProblem> sequence_problems(const SourceSet& set) {
    std::vector<SequenceProblem> problems;
    std::map<std::string, std::string> labels;
    for (const auto& d : set.disks) {
        if (!d.id) continue;
        // emplace leaves an existing entry alone, so `at` points to the first disk with the label,
        // and a third copy is reported against the first as well.
        auto [at, fresh] = labels.emplace(d.id->label, d.name);
        if (!fresh)
            problems.push_back({SequenceProblem::Kind::label_twice, 0, d.id->label,
                                "the label \"" + printable(d.id->label) +
                                    "\" is given twice: " + printable(at->second) + " and " + printable(d.name)});
    }
    std::map<unsigned, bool> numbers;
    for (const auto& d : set.disks)
        if (auto n = disk_number(d)) numbers[*n] = true;
    // Must come before the loop: rbegin of an empty map cannot be read.
    if (numbers.empty()) return problems;
    // The map is sorted, so its last key is the highest number. Disks 1, 3 and 5 give 2 and 4 as
    // missing; what may be missing after 5 cannot be seen from the numbers.
    for (unsigned n = 1; n < numbers.rbegin()->first; ++n)
        if (!numbers.count(n))
            problems.push_back(
                {SequenceProblem::Kind::missing_disk, n, "", "disk " + std::to_string(n) + " is missing from the set"});
    return problems;
}

// Three or more numbers in a row become a range: {1, 2, 3} gives "1-3", {1, 2} gives "1,2", {1, 3,
// 4} gives "1,3,4", and an empty list gives an empty text.
std::string disk_span(const std::vector<unsigned>& disks) {
    bool consecutive = true;
    for (std::size_t i = 1; i < disks.size(); ++i) consecutive = consecutive && disks[i] == disks[i - 1] + 1;
    if (disks.size() > 2 && consecutive) return std::to_string(disks.front()) + "-" + std::to_string(disks.back());
    std::string text;
    for (unsigned d : disks) text += (text.empty() ? "" : ",") + std::to_string(d);
    return text;
}

}  // namespace kaplib
