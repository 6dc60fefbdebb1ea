// Media as the host names them: host directories, disk images, and archives holding one or
// several images. For the host's option checks and the machine's mounting.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kaplore::dos {

// True for a file that starts like an archive or a compressed file (zip, gzip, bzip2, xz, 7z).
bool is_archive(const std::string& path);
// True for a name a disk image goes by (.img, .ima, .vfd, .dsk, .flp, in any case).
bool image_name(const std::string& name);
// True for a medium's name: a disk image, or an archive of them (.imz, .zip, .gz), in any case.
bool medium_name(const std::string& name);
// The disk images inside an archive, in natural name order (DISK2 before DISK10). Members
// named like images (.img, .ima, .vfd, .dsk, .flp) when there are any, else every file.
std::vector<std::string> archive_disks(const std::string& path, std::string& problem);
// The most an archive member is inflated to: a floppy image is at most 2.88 MB, and a hard
// disk image in an archive is read into memory whole, so it is held to what memory allows.
constexpr std::size_t largest_floppy_image = 5760 * 512;
constexpr std::size_t largest_archived_disk = std::size_t(512) << 20;

// The bytes of one member (empty `member`: the first); false with the reason otherwise, also
// as soon as the member grows past `limit` bytes.
bool archive_member(const std::string& path, const std::string& member, std::vector<unsigned char>& bytes,
                    std::string& problem, std::size_t limit = largest_floppy_image);

// Every file of an archive in one pass, in the archive's order. `wanted(name, head)` sees the
// first bytes of each (up to `head_bytes`, fewer for a shorter file); the files it takes are
// read whole, within `limit`, and handed to `take`. False with the reason on damage or a file
// past the limit.
constexpr std::size_t head_bytes = 1 << 12;
using ArchiveHead = std::function<bool(const std::string& name, const std::vector<unsigned char>& head)>;
using ArchiveFile = std::function<void(const std::string& name, std::vector<unsigned char> bytes)>;
bool each_archive_file(const std::string& path, std::size_t limit, const ArchiveHead& wanted, const ArchiveFile& take,
                       std::string& problem);
// Why a medium cannot be used, or empty: a directory is always usable (it may appear later);
// an image must hold a FAT volume (in its Nth FAT partition for a `partition` from 1).
std::string medium_problem(const std::string& path, const std::string& member, int partition = 0);
bool natural_less(const std::string& a, const std::string& b);

}  // namespace kaplore::dos
