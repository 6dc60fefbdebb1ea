// Mounting a medium: a host directory, a disk image, or an image inside an archive.
#include <sys/stat.h>

#include "dos/volume.hpp"

namespace kaplore::dos {

std::unique_ptr<Volume> mount_medium(const std::string& path, const std::string& member, bool writable,
                                     std::string& problem) {
    (void)writable;
    struct stat st {};
    if (member.empty() && (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))) return host_volume(path);
    problem = "'" + path + "' is not a directory";
    return nullptr;
}

}  // namespace kaplore::dos
