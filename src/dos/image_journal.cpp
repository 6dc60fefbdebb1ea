#include "dos/image_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "dos/host_io.hpp"

namespace kaplore::dos {

namespace {

// The file: a header block, then one slot of block_size bytes for each block changed, in the
// order they were first written; sealing appends the image block of every slot (8 bytes each,
// little-endian) and a closing record that counts them and checks header and index.
constexpr char header_magic[16] = {'K', 'A', 'P', 'L', 'O', 'R', 'E', ' ', 'J', 'O', 'U', 'R', 'N', 'A', 'L', '\n'};
constexpr char sealed_magic[16] = {'K', 'A', 'P', 'L', 'O', 'R', 'E', ' ', 'S', 'E', 'A', 'L', 'E', 'D', '\n', '\n'};
constexpr std::size_t closing_size = 32;  // magic, count, checksum
constexpr std::size_t apply_chunk = 512;  // blocks put in place by one call
constexpr uint64_t writeback_step = 4 << 20;  // image bytes sent to the disk at once
constexpr uint64_t reserve_step = 16 << 20;   // journal room taken ahead at most

void (*apply_hook)(uint64_t, uint64_t) = nullptr;

// `count` bytes from `in` at `from` to `out` at `to`: copied by the kernel where it can (no
// trip through this process), else through `buffer`.
bool copy_run(int in, uint64_t from, int out, uint64_t to, std::size_t count, std::vector<char>& buffer) {
    static std::atomic<bool> kernel_copies = true;  // false once the kernel refused
    while (kernel_copies && count > 0) {
        auto in_at = off_t(from), out_at = off_t(to);
        auto n = ::copy_file_range(in, &in_at, out, &out_at, count, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) {
            kernel_copies = false;  // not here: the rest, and later runs, through the buffer
            break;
        }
        if (n <= 0) return false;
        from += uint64_t(n), to += uint64_t(n), count -= std::size_t(n);
    }
    for (std::size_t n = 0; count > 0; from += n, to += n, count -= n) {
        n = std::min(count, buffer.size());
        if (!pread_full(in, buffer.data(), n, from) || !pwrite_full(out, buffer.data(), n, to)) return false;
    }
    return true;
}

void put64(char* at, uint64_t value) {
    for (int i = 0; i < 8; ++i) at[i] = char(uint8_t(value >> (8 * i)));
}

uint64_t get64(const char* at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | uint8_t(at[i]);
    return value;
}

uint64_t checksum(const std::vector<char>& header, const std::vector<char>& index) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const auto* part : {&header, &index})
        for (char c : *part) hash = (hash ^ uint8_t(c)) * 1099511628211ull;
    return hash;
}

std::string directory_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name made or removed in the directory lasts a crash only once the directory is synced.
bool sync_directory(const std::string& path) {
    int dir = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    bool synced = ::fsync(dir) == 0;
    ::close(dir);
    return synced;
}

uint64_t slot_offset(uint64_t slot) { return (slot + 1) * ImageJournal::block_size; }

}  // namespace

const SlotMap::Run* SlotMap::holding(uint64_t block) const {
    auto after = runs_.upper_bound(block);
    if (after == runs_.begin()) return nullptr;
    const Run& run = std::prev(after)->second;
    return block < run.end() ? &run : nullptr;
}

uint64_t SlotMap::next_held(uint64_t block, uint64_t limit) const {
    auto after = runs_.upper_bound(block);
    return after == runs_.end() ? limit : std::min(limit, after->first);
}

uint64_t SlotMap::take(uint64_t block) {
    if (const Run* run = holding(block)) return run->slot + (block - run->block);
    uint64_t slot = slots_;
    append(block, slot);
    return slot;
}

bool SlotMap::add(uint64_t block, uint64_t slot) {
    if (holding(block) || slot != slots_) return false;
    append(block, slot);
    return true;
}

// A new slot, the last one, for a block that has none: it lengthens the run before it when
// that run ends just before it in both files.
void SlotMap::append(uint64_t block, uint64_t slot) {
    ++slots_;
    auto after = runs_.upper_bound(block);
    if (after != runs_.begin()) {
        Run& before = std::prev(after)->second;
        if (before.end() == block && before.slot + before.count == slot) {
            ++before.count;
            return;
        }
    }
    runs_.emplace(block, Run{block, slot, 1});
}

std::string journal_name(const std::string& image_path) { return image_path + ".kaplore-journal"; }

void set_journal_apply_hook(void (*hook)(uint64_t, uint64_t)) { apply_hook = hook; }

ImageJournal::ImageJournal(std::string image_path, int image_fd, uint64_t image_size)
    : image_path_(std::move(image_path)), name_(journal_name(image_path_)), image_fd_(image_fd), image_size_(image_size) {}

ImageJournal::~ImageJournal() { drop_file(); }

void ImageJournal::drop_file() {
    writer_.reset();
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_name_.empty()) ::unlink(temporary_name_.c_str());
    fd_ = -1;
    temporary_name_.clear();
    sealed_ = false;
    slots_.clear();
    reserved_ = 0;
}

bool ImageJournal::read(uint64_t offset, void* out, std::size_t count) const {
    if (offset > image_size_ || count > image_size_ - offset) return false;
    if (slots_.empty()) return pread_full(image_fd_, out, count, offset);
    auto* p = static_cast<char*>(out);
    uint64_t end = offset + count;
    while (offset < end) {
        uint64_t block = offset / block_size;
        uint64_t within = offset % block_size;
        uint64_t next = 0;  // where this piece ends
        if (const auto* run = slots_.holding(block)) {  // with the blocks of its run after it
            next = std::min(end, run->end() * block_size);
            uint64_t slot = run->slot + (block - run->block);
            auto n = std::size_t(next - offset);
            bool got = writer_ ? writer_->read(slot_offset(slot) + within, p, n)
                               : pread_full(fd_, p, n, slot_offset(slot) + within);
            if (!got) return false;
        } else {  // the image's own bytes, as far as no journal block interrupts them
            next = std::min(end, slots_.next_held(block, UINT64_MAX / block_size) * block_size);
            if (!pread_full(image_fd_, p, std::size_t(next - offset), offset)) return false;
        }
        p += next - offset;
        offset = next;
    }
    return true;
}

bool ImageJournal::write(uint64_t offset, const void* in, std::size_t count) {
    if (offset > image_size_ || count > image_size_ - offset || sealed_) return false;
    if (count == 0) return true;
    if (fd_ < 0 && !create_file()) return false;
    uint64_t first = offset / block_size, last = (offset + count - 1) / block_size;
    if (offset % block_size == 0 && count % block_size == 0)  // whole blocks: no copy to make
        return write_blocks(first, static_cast<const char*>(in), count / block_size);
    std::vector<char> blocks(std::size_t(last - first + 1) * block_size, 0);
    // Blocks the write covers only in part keep the rest of what they hold now.
    auto keep = [&](uint64_t block) {
        uint64_t at = block * block_size;
        auto n = std::size_t(std::min<uint64_t>(block_size, image_size_ - at));
        return read(at, &blocks[std::size_t(block - first) * block_size], n);
    };
    if (offset % block_size != 0 && !keep(first)) return false;
    if ((offset + count) % block_size != 0 && (last != first || offset % block_size == 0) && !keep(last)) return false;
    std::memcpy(&blocks[std::size_t(offset - first * block_size)], in, count);
    return write_blocks(first, blocks.data(), std::size_t(last - first + 1));
}

// Each block keeps its slot once it has one; slots that follow each other are written at once.
bool ImageJournal::write_blocks(uint64_t first_block, const char* bytes, std::size_t blocks) {
    if (!writer_) writer_ = std::make_unique<JournalWriter>(fd_);  // again, after a seal that failed
    if (!reserve(slot_offset(slots_.size() + blocks))) return false;
    std::vector<uint64_t> slots(blocks);
    for (std::size_t i = 0; i < blocks; ++i)
        slots[i] = slots_.take(first_block + i);
    for (std::size_t i = 0; i < blocks;) {
        std::size_t run = 1;
        while (i + run < blocks && slots[i + run] == slots[i] + run) ++run;
        if (!writer_->append(slot_offset(slots[i]), bytes + i * block_size, run * block_size)) return false;
        i += run;
    }
    return true;
}

// The journal's room is taken ahead of its slots, so that a full host disk fails the DOS write
// that needs the room, as a write of its own would, and not a later one of the writer thread.
bool ImageJournal::reserve(uint64_t end) {
    if (end <= reserved_) return true;
    // Ahead by what the journal holds, up to reserve_step: a small run takes little room.
    uint64_t to = std::max(end, std::min(reserved_ + reserve_step, 2 * end));
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, off_t(reserved_), off_t(to - reserved_)) == 0) {
        reserved_ = to;
        return true;
    }
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return false;
    reserved_ = UINT64_MAX;  // a file system that takes no room ahead: a full disk shows at the seal
    return true;
}

bool ImageJournal::create_file() {
    struct stat st {};
    mode_t mode = ::fstat(image_fd_, &st) == 0 ? (st.st_mode & 0666) : 0600;
    fd_ = ::open(directory_of(image_path_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd_ < 0) {
        temporary_name_ = name_ + "-XXXXXX";
        fd_ = ::mkostemp(temporary_name_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            temporary_name_.clear();
            return false;
        }
        ::fchmod(fd_, mode);
    }
    std::vector<char> header(block_size, 0);
    std::memcpy(header.data(), header_magic, sizeof header_magic);
    put64(&header[16], image_size_);
    put64(&header[24], block_size);
    if (pwrite_full(fd_, header.data(), header.size(), 0)) {
        writer_ = std::make_unique<JournalWriter>(fd_);
        return true;
    }
    drop_file();
    return false;
}

bool ImageJournal::seal() {
    if (writer_ && !writer_->drain()) return false;
    writer_.reset();
    std::vector<char> header(block_size);
    std::vector<char> index(slots_.size() * 8);
    if (!pread_full(fd_, header.data(), header.size(), 0)) return false;
    for (const auto& [first, run] : slots_.runs())
        for (uint64_t i = 0; i < run.count; ++i) put64(&index[(run.slot + i) * 8], run.block + i);
    char closing[closing_size];
    std::memcpy(closing, sealed_magic, sizeof sealed_magic);
    put64(closing + 16, slots_.size());
    put64(closing + 24, checksum(header, index));
    uint64_t at = slot_offset(slots_.size());
    if (!pwrite_full(fd_, index.data(), index.size(), at) ||
        !pwrite_full(fd_, closing, closing_size, at + index.size()) || ::fdatasync(fd_) != 0)
        return false;
    sealed_ = true;
    return true;
}

bool ImageJournal::give_name(std::string& problem) {
    if (temporary_name_.empty()) {
        std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            problem = errno == EEXIST ? "another run's journal '" + name_ + "' is in the way" : std::strerror(errno);
            return false;
        }
    } else {
        if (::link(temporary_name_.c_str(), name_.c_str()) != 0) {
            problem = errno == EEXIST ? "another run's journal '" + name_ + "' is in the way" : std::strerror(errno);
            return false;
        }
        ::unlink(temporary_name_.c_str());
        temporary_name_.clear();
    }
    if (!sync_directory(name_)) {
        problem = std::strerror(errno);
        return false;
    }
    return true;
}

// In the image's block order, each run of blocks that are neighbours in both files at once.
// Beside the copies, on another thread: what is in place starts on its way to the disk, and the
// journal's copied pages (on the disk since the seal) leave the memory, which its removal would
// otherwise have to clear at once.
bool ImageJournal::put_in_place(int writable_fd) {
    std::vector<char> buffer(apply_chunk * block_size);
    uint64_t done = 0, total = slots_.size();
    uint64_t unsent_from = slots_.empty() ? 0 : slots_.runs().begin()->first * block_size;
    std::vector<std::pair<uint64_t, uint64_t>> copied;  // journal ranges since the last hand-off
    SideWork side;
    auto hand_off = [&](uint64_t image_end) {
        side.post([image = writable_fd, journal = fd_, from = unsent_from, to = image_end, ranges = std::move(copied)] {
            ::sync_file_range(image, off_t(from), off_t(to - from), SYNC_FILE_RANGE_WRITE);
            for (auto [at, n] : ranges) ::posix_fadvise(journal, off_t(at), off_t(n), POSIX_FADV_DONTNEED);
        });
        copied.clear();
        unsent_from = image_end;
    };
    for (const auto& [first, whole] : slots_.runs()) {
        for (uint64_t i = 0; i < whole.count;) {
            uint64_t run = std::min<uint64_t>(apply_chunk, whole.count - i);
            uint64_t at = (whole.block + i) * block_size;
            auto n = std::size_t(std::min<uint64_t>(run * block_size, image_size_ - at));
            if (!copy_run(fd_, slot_offset(whole.slot + i), writable_fd, at, n, buffer)) return false;
            copied.emplace_back(slot_offset(whole.slot + i), n);
            if (at + n - unsent_from >= writeback_step) hand_off(at + n);
            i += run;
            done += run;
            if (apply_hook) apply_hook(done, total);
        }
    }
    return ::fdatasync(writable_fd) == 0;
}

std::string ImageJournal::apply(int writable_fd) {
    if (slots_.empty()) return {};
    std::string failure = "cannot write back the image '" + image_path_ + "': ";
    if (!sealed_) {
        if (!seal()) return failure + "its journal: " + std::strerror(errno);
        std::string problem;
        if (!give_name(problem)) {
            sealed_ = false;  // unnamed, it is no one's to replay: the run's changes stay unapplied
            return failure + problem;
        }
    }
    // Named and sealed from here: a failure leaves the journal for the next open to apply.
    if (!put_in_place(writable_fd)) return failure + std::strerror(errno);
    ::unlink(name_.c_str());
    drop_file();
    return {};
}

bool ImageJournal::load_sealed(std::string& problem) {
    int fd = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        problem = "cannot read the journal '" + name_ + "': " + std::strerror(errno);
        return false;
    }
    auto damaged = [&] {
        ::close(fd);
        problem = "the journal '" + name_ + "' beside the image is damaged";
        return false;
    };
    struct stat st {};
    char closing[closing_size];
    if (::fstat(fd, &st) != 0 || uint64_t(st.st_size) < block_size + closing_size ||
        !pread_full(fd, closing, closing_size, uint64_t(st.st_size) - closing_size) ||
        std::memcmp(closing, sealed_magic, sizeof sealed_magic) != 0)
        return damaged();
    uint64_t count = get64(closing + 16);
    if (count > uint64_t(st.st_size) / block_size || slot_offset(count) + count * 8 + closing_size != uint64_t(st.st_size))
        return damaged();
    std::vector<char> header(block_size), index(std::size_t(count) * 8);
    if (!pread_full(fd, header.data(), header.size(), 0) || !pread_full(fd, index.data(), index.size(), slot_offset(count)) ||
        std::memcmp(header.data(), header_magic, sizeof header_magic) != 0 || get64(&header[16]) != image_size_ ||
        get64(&header[24]) != block_size || get64(closing + 24) != checksum(header, index))
        return damaged();
    for (uint64_t slot = 0; slot < count; ++slot) {
        uint64_t block = get64(&index[std::size_t(slot) * 8]);
        if (block * block_size >= image_size_ || !slots_.add(block, slot)) {
            slots_.clear();
            return damaged();
        }
    }
    fd_ = fd;
    sealed_ = true;
    return true;
}

}  // namespace kaplore::dos
