#include "dos/image_store.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dos/image_journal.hpp"

namespace kaplore::dos {

namespace {

// The signals that end a process wait while the journal is sealed, named and put in place, so
// that none of them ends the process between the image's first changed block and its last.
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

class FileImage : public ImageStore {
public:
    FileImage(std::string path, int fd, uint64_t size, bool writable)
        : fd_(fd), size_(size), writable_(writable), journal_(std::move(path), fd, size) {}
    ~FileImage() override { ::close(fd_); }

    uint64_t size() const override { return size_; }
    bool read_only() const override { return !writable_; }

    bool read(uint64_t offset, void* out, std::size_t count) override { return journal_.read(offset, out, count); }

    bool write(uint64_t offset, const void* in, std::size_t count) override {
        return writable_ && journal_.write(offset, in, count);
    }

    std::string commit() override {
        if (journal_.empty()) return {};
        EndingSignalsHeld held;
        return journal_.apply(fd_);
    }

    // What a run killed while its journal was put in place left: put in place now where this
    // process may write the image, else read through.
    bool recover(const std::string& path, std::string& problem) {
        if (!journal_.load_sealed(problem)) return false;
        if (!journal_.sealed()) return true;
        int fd = writable_ ? fd_ : ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return true;
        EndingSignalsHeld held;
        problem = journal_.apply(fd);
        if (fd != fd_) ::close(fd);
        return problem.empty();
    }

private:
    int fd_;
    uint64_t size_;
    bool writable_;
    ImageJournal journal_;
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
    // The journal lies beside the file itself, not beside a symlink that leads to it.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    if (writable && ::access(target.c_str(), W_OK) != 0) writable = false;
    int fd = ::open(target.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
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
    auto image = std::make_unique<FileImage>(target, fd, uint64_t(st.st_size), writable);
    if (!image->recover(target, problem)) return nullptr;
    return image;
}

std::unique_ptr<ImageStore> memory_image(std::vector<uint8_t> bytes) {
    return std::make_unique<MemoryImage>(std::move(bytes));
}

}  // namespace kaplore::dos
