// kaplib format: an empty FAT disk image, a floppy of a standard geometry or a hard disk.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "commands.hpp"
#include "common.hpp"
#include "dos/fat_format.hpp"

namespace kaplib {

using namespace kaplore;

const char* const format_size_help =
    "160K, 180K, 320K, 360K, 720K, 1.2M, 1.44M or 2.88M for a floppy (FAT12); 3M to 504M for a hard disk "
    "(FAT16 in a partition, whole cylinders of 16 heads and 63 sectors)";

namespace {

// "1.44 MB", "1.44m" and "1440K" alike: upper case, no blanks, no closing B.
std::string size_text(const std::string& given) {
    std::string text;
    for (char c : given)
        if (c != ' ') text += char(std::toupper(static_cast<unsigned char>(c)));
    if (text.size() > 1 && text.back() == 'B') text.pop_back();
    return text;
}

// The floppy geometry of a size by its name ("1.44M") or its kilobytes ("1440K").
const dos::FloppyGeometry* floppy_of(const std::string& size) {
    // The table's names go through size_text too, so both sides have the same form. A 1.44M floppy
    // of 1474560 bytes also answers to 1440K.
    for (const auto& g : dos::floppy_geometries())
        if (size == size_text(g.name) || size == std::to_string(g.image_bytes() / 1024) + "K") return &g;
    return nullptr;
}

// The cylinders of a hard disk of whole megabytes ("32M"), or 0 for a size that is no such text.
uint64_t hard_disk_cylinders(const std::string& size) {
    // At most six digits can stand before the M, so std::stoull cannot overflow and the shift by
    // 20 stays well within 64 bits.
    if (size.size() < 2 || size.back() != 'M' || size.size() > 7) return 0;
    for (std::size_t i = 0; i + 1 < size.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(size[i]))) return 0;
    // Rounds down to whole cylinders. With 16 heads, 63 sectors and 512 bytes a sector a cylinder
    // is 516096 bytes, so 32M gives 65 cylinders and 504M exactly 1024.
    return (std::stoull(size) << 20) / dos::hard_disk_cylinder_bytes;
}

// Floppy sizes are tried first and everything else has to pass as a hard disk. The description in
// made is filled in before formatting, so it holds for the image only when the returned problem is
// empty.
std::string make_image(const std::string& path, const std::string& size, const std::string& label, std::string& made) {
    if (const auto* floppy = floppy_of(size)) {
        made = std::string(floppy->name) + " floppy, FAT12";
        return dos::format_floppy_image(path, *floppy, label);
    }
    uint64_t cylinders = hard_disk_cylinders(size);
    if (cylinders == 0)
        throw Failure(exit_usage, "--size " + size + ": not a size kaplib formats; " + format_size_help);
    if (cylinders > dos::hard_disk_max_cylinders)
        throw Failure(exit_usage, "--size " + size + ": larger than a hard disk of 1024 cylinders (504M)");
    if (cylinders < dos::hard_disk_min_cylinders())
        throw Failure(exit_usage, "--size " + size + ": too small for a FAT16 hard disk (3M at least)");
    // Tells the size after rounding to cylinders: 32M is shown as 32760 KB.
    made = std::to_string(cylinders * dos::hard_disk_cylinder_bytes / 1024) + " KB hard disk, FAT16 (" +
           std::to_string(cylinders) + " cylinders, 16 heads, 63 sectors)";
    return dos::format_hard_disk_image(path, uint32_t(cylinders), label);
}

}  // namespace

int format_command(const FormatOptions& o) {
    fs::path image(o.image);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is missing also counts as
    // existing and is not replaced.
    if (fs::exists(fs::symlink_status(image, ec)))
        throw Failure(exit_usage, printable(o.image) + ": exists (format makes a new image; give a new name)");
    // A bare file name has an empty parent path, which stands for the current folder.
    fs::path folder = image.parent_path().empty() ? fs::path(".") : image.parent_path();
    if (!fs::exists(folder, ec)) throw Failure(exit_usage, printable(folder.string()) + ": does not exist");
    if (!fs::is_directory(folder, ec)) throw Failure(exit_usage, printable(folder.string()) + ": not a directory");
    // A FAT volume label has 11 bytes.
    if (o.label.size() > 11) throw Failure(exit_usage, "--label " + printable(o.label) + ": more than 11 characters");
    std::string size = size_text(o.size), made;
    fs::path work = o.image + ".part";
    // O_EXCL makes the open fail if the name is taken. The descriptor is closed at once because
    // the formatting functions work by path.
    int fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);  // never another's file
    if (fd < 0) throw Failure(exit_usage, printable(work.string()) + ": cannot create: " + std::strerror(errno));
    ::close(fd);
    std::string problem = make_image(work.string(), size, o.label, made);
    if (problem.empty()) {
        // The final name appears only after the formatting has succeeded; a failed rename is
        // handled like a failed format.
        fs::rename(work, image, ec);
        if (ec) problem = printable(o.image) + ": " + ec.message();
    }
    if (!problem.empty()) {
        fs::remove(work, ec);
        throw Failure(exit_damaged, printable(problem));
    }
    std::cout << printable(o.image) << ": " << made << "\n";
    return 0;
}

}  // namespace kaplib
