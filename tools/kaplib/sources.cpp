#include "sources.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include "codepage.hpp"
#include "common.hpp"
#include "dos/errors.hpp"
#include "dos/media.hpp"
#include "dos/volume.hpp"

namespace kaplib {

using namespace kaplore;

namespace {

std::string upper_ascii(std::string text) {
    for (auto& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool image_file_name(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = upper_ascii(name.substr(dot + 1));
    for (const char* known : {"IMG", "IMA", "VFD", "DSK", "FLP", "IMZ", "ZIP", "GZ"})
        if (ext == known) return true;
    return false;
}

// The names an archive's disk images go by.
bool floppy_image_name(const std::string& name) {
    auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : upper_ascii(name.substr(dot + 1));
    return ext == "IMG" || ext == "IMA" || ext == "VFD" || ext == "DSK" || ext == "FLP";
}

bool is_image(const fs::path& path) {
    return fs::is_regular_file(path) && (image_file_name(path.filename().string()) || dos::is_archive(path.string()));
}

// "DISK12" or "disk12.img": one disk of a set held in one folder.
bool disk_entry_name(const std::string& name) {
    std::string stem = upper_ascii(name.substr(0, name.find('.')));
    if (stem.size() < 5 || stem.compare(0, 4, "DISK") != 0) return false;
    return std::all_of(stem.begin() + 4, stem.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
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
    lines.resize(std::max<std::size_t>(lines.size(), 3));
    return {lines[0], lines[1], lines[2]};
}

bool looks_like_library(const Library& library) {
    uint8_t bytes[install::subfile_header_size];
    std::size_t have = library.read(0, bytes, sizeof bytes);
    install::SubfileHeader header;
    return install::decode_subfile_header({bytes, have}, header) == install::HeaderProblem::none;
}

class SetBuilder {
public:
    explicit SetBuilder(SourceSet& set) : set_(set) {}

    void source(const std::string& path) {
        std::error_code ec;
        auto status = fs::status(path, ec);
        if (fs::is_directory(status)) return folder(path);
        if (fs::is_regular_file(status) && is_image(path)) return image_or_archive(path);
        set_.libraries.emplace_back(path);  // a library file, or the failure that names the path
        set_.disks.push_back({path, std::nullopt, {set_.libraries.size() - 1}});
        set_.disk_of.push_back(set_.disks.size() - 1);
    }

private:
    void folder(const fs::path& dir) {
        set_.plain = false;
        std::vector<std::string> disks;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (disk_entry_name(name) && (e.is_directory() || is_image(e.path()))) disks.push_back(name);
        }
        if (disks.empty()) return disk_folder(dir);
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
        SetDisk disk{dir.string(), std::nullopt, {}};
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
            return upper_ascii(a.filename().string()) < upper_ascii(b.filename().string());
        });
        for (const auto& f : files) {
            if (upper_ascii(f.filename().string()) == "DISK.ID") {
                disk.id = parse_disk_id(read_file(f));
                continue;
            }
            Library library(f);
            if (looks_like_library(library)) add_library(disk, std::move(library));
        }
        add_disk(std::move(disk));
    }

    void image_or_archive(const std::string& path) {
        set_.plain = false;
        if (!dos::is_archive(path)) return image(path, "", path);
        std::string problem;
        auto members = dos::archive_disks(path, problem);
        if (members.empty()) throw Failure(exit_damaged, printable(problem));
        // Several files and none an image: the files of disks (a lone member is an image, as in a .gz).
        if (members.size() > 1 && std::none_of(members.begin(), members.end(), floppy_image_name))
            return zipped_folders(path, members);
        for (const auto& m : members) image(path, m, members.size() == 1 ? path : path + "/" + m);
    }

    // An archive of disk folders (DISK1/FILES.LIB, ...) or of one disk's files: a disk for
    // each folder, in natural order.
    void zipped_folders(const std::string& path, const std::vector<std::string>& members) {
        std::map<std::string, std::vector<std::string>> folders;
        for (const auto& m : members) {
            auto slash = m.rfind('/');
            folders[slash == std::string::npos ? "" : m.substr(0, slash)].push_back(m);
        }
        std::vector<std::string> order;
        for (const auto& [folder, files] : folders) order.push_back(folder);
        std::sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
            return dos::natural_less(upper_ascii(a), upper_ascii(b));
        });
        for (const auto& folder : order) {
            auto& files = folders[folder];
            std::sort(files.begin(), files.end(),
                      [](const std::string& a, const std::string& b) { return upper_ascii(a) < upper_ascii(b); });
            SetDisk disk{folder.empty() ? path : path + "/" + folder, std::nullopt, {}};
            for (const auto& m : files) {
                Bytes bytes;
                std::string problem;
                if (!dos::archive_member(path, m, bytes, problem)) throw Failure(exit_damaged, printable(problem));
                std::string name = m.substr(m.rfind('/') + 1);
                if (upper_ascii(name) == "DISK.ID") {
                    disk.id = parse_disk_id(bytes);
                    continue;
                }
                Library library(fs::path(path) / m, std::move(bytes));
                if (looks_like_library(library)) add_library(disk, std::move(library));
            }
            if (!disk.libraries.empty() || disk.id) add_disk(std::move(disk));
        }
    }

    // The libraries in the root directory of one image, read through its FAT volume.
    void image(const std::string& path, const std::string& member, const std::string& shown) {
        std::string problem;
        auto volume = dos::mount_medium(path, member, false, problem);
        if (!volume) throw Failure(exit_damaged, printable(problem));
        std::vector<dos::VolumeEntry> entries;
        if (uint16_t code = volume->list({}, entries))
            throw Failure(exit_damaged, printable(shown) + ": cannot read the root directory: " + dos_error_text(code));
        std::sort(entries.begin(), entries.end(),
                  [](const dos::VolumeEntry& a, const dos::VolumeEntry& b) { return a.name < b.name; });
        SetDisk disk{shown, std::nullopt, {}};
        for (const auto& e : entries) {
            if (e.is_dir()) continue;
            Bytes bytes;
            // One damaged file is named; the image's other files are still served.
            if (uint16_t code = read_volume_file(*volume, e.name, bytes)) {
                set_.unread.push_back(printable(shown) + ": " + host_name(e.name) +
                                      ": cannot be read: " + dos_error_text(code));
                continue;
            }
            if (e.name == "DISK.ID") {
                disk.id = parse_disk_id(bytes);
                continue;
            }
            Library library(fs::path(shown) / host_name(e.name), std::move(bytes));
            if (looks_like_library(library)) add_library(disk, std::move(library));
        }
        add_disk(std::move(disk));
    }

    static uint16_t read_volume_file(dos::Volume& volume, const std::string& name, Bytes& bytes) {
        std::unique_ptr<dos::VolumeFile> file;
        uint16_t code = volume.open({}, name, 0, file);
        if (code == 0) {
            bytes.resize(file->size());
            std::size_t got = 0;
            code = file->read(bytes.data(), bytes.size(), got);
            if (code == 0 && got != bytes.size()) code = dos::err_general_failure;
            file->close();
        }
        return code;
    }

    void add_library(SetDisk& disk, Library library) {
        set_.libraries.push_back(std::move(library));
        set_.disk_of.push_back(set_.disks.size());
        disk.libraries.push_back(set_.libraries.size() - 1);
    }
    void add_disk(SetDisk disk) { set_.disks.push_back(std::move(disk)); }

    SourceSet& set_;
};

}  // namespace

std::vector<unsigned> SourceSet::disks_of(const FileInSet& file) const {
    std::vector<unsigned> numbers;
    for (const auto& piece : file.pieces) {
        auto index = std::size_t(piece.library - libraries.data());
        unsigned number = unsigned(disk_of.at(index)) + 1;
        if (numbers.empty() || numbers.back() != number) numbers.push_back(number);
    }
    return numbers;
}

SourceSet open_sources(const std::vector<std::string>& sources, bool need_library) {
    SourceSet set;
    SetBuilder builder(set);
    for (const auto& s : sources) builder.source(s);
    // Files that could not be read are named by the command, as the damage they are.
    if (need_library && set.libraries.empty() && set.unread.empty())
        throw Failure(exit_usage, printable(sources.front()) + ": holds no library");
    return set;
}

std::string disk_span(const std::vector<unsigned>& disks) {
    bool consecutive = true;
    for (std::size_t i = 1; i < disks.size(); ++i) consecutive = consecutive && disks[i] == disks[i - 1] + 1;
    if (disks.size() > 2 && consecutive) return std::to_string(disks.front()) + "-" + std::to_string(disks.back());
    std::string text;
    for (unsigned d : disks) text += (text.empty() ? "" : ",") + std::to_string(d);
    return text;
}

}  // namespace kaplib
