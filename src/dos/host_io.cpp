/*
 * Both loops move a pointer, a remaining count and a file offset together, so the descriptor's own
 * position is neither used nor moved.
 */
#include "dos/host_io.hpp"

#include <unistd.h>

#include <cerrno>

namespace kaplore::dos {

bool pread_full(int fd, void* out, std::size_t count, uint64_t offset) {
    auto* p = static_cast<char*>(out);
    while (count > 0) {
        auto n = ::pread(fd, p, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero ends the loop too, or a read at the file's end would repeat forever; bytes already
        // read stay in `out`.
        if (n <= 0) return false;
        p += n, count -= std::size_t(n), offset += uint64_t(n);
    }
    return true;
}

bool pwrite_full(int fd, const void* in, std::size_t count, uint64_t offset) {
    auto* p = static_cast<const char*>(in);
    while (count > 0) {
        auto n = ::pwrite(fd, p, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n, count -= std::size_t(n), offset += uint64_t(n);
    }
    return true;
}

}  // namespace kaplore::dos
