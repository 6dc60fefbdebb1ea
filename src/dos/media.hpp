// Media as the host names them: host directories, disk images, and archives holding one or
// several images. For the host's option checks and the machine's mounting.
#pragma once
#include <string>
#include <vector>

namespace kaplore::dos {

// True for a file that starts like an archive or a compressed file (zip, gzip, bzip2, xz, 7z).
bool is_archive(const std::string& path);
// The disk images inside an archive, in natural name order (DISK2 before DISK10). Members
// named like images (.img, .ima, .vfd, .dsk, .flp) when there are any, else every file.
std::vector<std::string> archive_disks(const std::string& path, std::string& problem);
// The bytes of one member (empty `member`: the first); false with the reason otherwise.
bool archive_member(const std::string& path, const std::string& member, std::vector<unsigned char>& bytes,
                    std::string& problem);
// Why a medium cannot be used, or empty: a directory is always usable (it may appear later);
// an image must hold a FAT12 or FAT16 volume.
std::string medium_problem(const std::string& path, const std::string& member);
bool natural_less(const std::string& a, const std::string& b);

}  // namespace kaplore::dos
