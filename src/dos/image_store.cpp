#include "dos/image_store.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kaplore::dos {

namespace {

bool full_pread(int fd, void* out, std::size_t count, uint64_t offset) {
    auto* p = static_cast<char*>(out);
    while (count > 0) {
        auto n = ::pread(fd, p, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n, count -= std::size_t(n), offset += uint64_t(n);
    }
    return true;
}

bool full_pwrite(int fd, const void* in, std::size_t count, uint64_t offset) {
    auto* p = static_cast<const char*>(in);
    while (count > 0) {
        auto n = ::pwrite(fd, p, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n, count -= std::size_t(n), offset += uint64_t(n);
    }
    return true;
}

bool copy_range(int from, int to, uint64_t start, uint64_t end) {
    off_t in = off_t(start), out = off_t(start);
    while (uint64_t(in) < end) {
        auto n = ::copy_file_range(from, &in, to, &out, std::size_t(end - uint64_t(in)), 0);
        if (n <= 0) break;
    }
    std::vector<char> buffer(1 << 20);
    for (uint64_t at = uint64_t(in); at < end;) {  // where the kernel cannot copy between them
        std::size_t n = std::size_t(std::min<uint64_t>(buffer.size(), end - at));
        if (!full_pread(from, buffer.data(), n, at) || !full_pwrite(to, buffer.data(), n, at)) return false;
        at += n;
    }
    return true;
}

// The whole of `from` into `to`: a reflink, else its data extents only, so that a sparse image
// (as mkfs makes them) stays sparse and cheap to flush.
bool copy_contents(int from, int to, uint64_t size) {
    if (::ioctl(to, FICLONE, from) == 0) return true;
    if (::ftruncate(to, off_t(size)) != 0) return false;
    uint64_t at = 0;
    while (at < size) {
        off_t data = ::lseek(from, off_t(at), SEEK_DATA);
        if (data < 0) return errno == ENXIO || copy_range(from, to, at, size);  // ENXIO: only a hole is left
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        uint64_t end = hole < 0 ? size : std::min<uint64_t>(uint64_t(hole), size);
        if (!copy_range(from, to, uint64_t(data), end)) return false;
        at = end;
    }
    return true;
}

// The signals that end a process wait while it lives: the copy's name beside the image and
// its rename over the image go together, so no signal leaves the named copy behind.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t ending;
        sigemptyset(&ending);
        for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&ending, sig);
        pthread_sigmask(SIG_BLOCK, &ending, &before_);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before_;
};

std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

class FileImage : public ImageStore {
public:
    FileImage(std::string path, int fd, const struct stat& st, bool writable)
        : path_(std::move(path)),
          original_(fd),
          size_(uint64_t(st.st_size)),
          mode_(st.st_mode),
          owner_(st.st_uid),
          group_(st.st_gid),
          writable_(writable) {}
    ~FileImage() override {
        if (copy_ >= 0) ::close(copy_);
        if (!copy_name_.empty()) ::unlink(copy_name_.c_str());
        ::close(original_);
    }

    uint64_t size() const override { return size_; }
    bool read_only() const override { return !writable_; }

    bool read(uint64_t offset, void* out, std::size_t count) override {
        if (offset > size_ || count > size_ - offset) return false;
        return full_pread(copy_ >= 0 ? copy_ : original_, out, count, offset);
    }

    bool write(uint64_t offset, const void* in, std::size_t count) override {
        if (!writable_ || offset > size_ || count > size_ - offset) return false;
        if (copy_ < 0 && !make_copy()) return false;
        return full_pwrite(copy_, in, count, offset);
    }

    std::string commit() override {
        if (copy_ < 0) return {};
        std::string failure = "cannot write back the image '" + path_ + "': ";
        if (::fsync(copy_) != 0) return failure + std::strerror(errno);
        EndingSignalsHeld held;
        std::string name = copy_name_;
        if (name.empty()) {  // an unnamed copy gets a name beside the original first
            name = path_ + ".kaplore-" + std::to_string(::getpid());
            std::string self = "/proc/self/fd/" + std::to_string(copy_);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
                return failure + std::strerror(errno);
        }
        if (::rename(name.c_str(), path_.c_str()) != 0) {
            ::unlink(name.c_str());
            return failure + std::strerror(errno);
        }
        copy_name_.clear();
        ::close(copy_);
        copy_ = -1;
        return {};
    }

private:
    // The private copy lives beside the original, so that the final rename is atomic.
    bool make_copy() {
        auto dir = directory_of(path_);
        copy_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode_ & 0777);
        if (copy_ < 0) {
            copy_name_ = path_ + ".kaplore-XXXXXX";
            copy_ = ::mkostemp(copy_name_.data(), O_CLOEXEC);
            if (copy_ < 0) {
                copy_name_.clear();
                return false;
            }
        }
        ::fchmod(copy_, mode_ & 07777);
        if (::fchown(copy_, owner_, group_) != 0) {
            // another owner's image: the copy stays the caller's, as a rewrite would leave it
        }
        if (!copy_contents(original_, copy_, size_)) {
            ::close(copy_);
            copy_ = -1;
            if (!copy_name_.empty()) ::unlink(copy_name_.c_str());
            copy_name_.clear();
            return false;
        }
        return true;
    }

    std::string path_;
    int original_;
    uint64_t size_;
    mode_t mode_;
    uid_t owner_;
    gid_t group_;
    bool writable_;
    int copy_ = -1;
    std::string copy_name_;  // a named copy, where the directory takes no unnamed file
};

class MemoryImage : public ImageStore {
public:
    explicit MemoryImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read_only() const override { return true; }
    bool read(uint64_t offset, void* out, std::size_t count) override {
        if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
        std::memcpy(out, bytes_.data() + offset, count);
        return true;
    }
    bool write(uint64_t, const void*, std::size_t) override { return false; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<ImageStore> open_image_file(const std::string& path, bool writable, std::string& problem) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = "cannot read '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        problem = "'" + path + "' is neither a directory nor a disk image";
        return nullptr;
    }
    if (writable && ::access(path.c_str(), W_OK) != 0) writable = false;
    // The copy replaces the file itself, not a symlink that leads to it.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    return std::make_unique<FileImage>(target, fd, st, writable);
}

std::unique_ptr<ImageStore> memory_image(std::vector<uint8_t> bytes) {
    return std::make_unique<MemoryImage>(std::move(bytes));
}

}  // namespace kaplore::dos
