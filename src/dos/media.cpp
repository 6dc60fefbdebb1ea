// Mounting a medium: a host directory, a disk image, or an image inside an archive.
#include "dos/media.hpp"

#include <sys/stat.h>

#include "dos/fat_volume.hpp"
#include "dos/volume.hpp"

namespace kaplore::dos {

std::unique_ptr<Volume> mount_medium(const std::string& path, const std::string& member, bool writable,
                                     std::string& problem, HostNaming naming, int partition) {
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (member.empty() && (!exists || S_ISDIR(st.st_mode))) return host_volume(path, naming);
    std::unique_ptr<ImageStore> image;
    if (!member.empty() || is_archive(path)) {  // zipped media are read-only
        // A named member is one of a floppy drive's media; the lone image of an archive may be a hard disk's.
        std::vector<unsigned char> bytes;
        if (!archive_member(path, member, bytes, problem,
                            member.empty() ? largest_archived_disk : largest_floppy_image))
            return nullptr;
        image = memory_image(std::move(bytes));
    } else {
        image = open_image_file(path, writable, problem);
        if (!image) return nullptr;
    }
    std::string why;
    auto volume = fat_volume(std::move(image), why, partition);
    if (!volume) {
        std::string shown = member.empty() ? path : path + "/" + member;
        problem = "'" + shown + "' is not a FAT disk image: " + why;
    }
    return volume;
}

std::string medium_problem(const std::string& path, const std::string& member, int partition) {
    std::string problem;
    auto volume = mount_medium(path, member, false, problem, {}, partition);
    return volume ? std::string{} : problem;
}

}  // namespace kaplore::dos
