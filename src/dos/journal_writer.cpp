#include "dos/journal_writer.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kaplore::dos {

namespace {

constexpr uint64_t writeback_step = 4 << 20;  // bytes sent to the disk at once

bool write_all(int fd, const char* p, std::size_t count, uint64_t offset) {
    while (count > 0) {
        auto n = ::pwrite(fd, p, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n, count -= std::size_t(n), offset += uint64_t(n);
    }
    return true;
}

// Past the end of the file reads as zeros: the queue holds those bytes, and covers them next.
bool read_all(int fd, char* p, std::size_t count, uint64_t offset) {
    while (count > 0) {
        auto n = ::pread(fd, p, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            std::memset(p, 0, count);
            return true;
        }
        p += n, count -= std::size_t(n), offset += uint64_t(n);
    }
    return true;
}

}  // namespace

JournalWriter::JournalWriter(int fd) : fd_(fd) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);  // the new thread starts with every signal held
    thread_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

JournalWriter::~JournalWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    thread_.join();
}

bool JournalWriter::append(uint64_t offset, const char* bytes, std::size_t count) {
    std::unique_lock lock(mutex_);
    if (error_) {
        errno = error_;
        return false;
    }
    bool back_open = !queue_.empty() && !(writing_ && queue_.size() == 1);
    if (back_open && queue_.back().end() == offset && queue_.back().bytes.size() < chunk_bytes) {
        auto& back = queue_.back().bytes;
        back.insert(back.end(), bytes, bytes + count);
    } else {
        room_.wait(lock, [&] { return queue_.size() < most_chunks || error_; });
        if (error_) {
            errno = error_;
            return false;
        }
        Chunk& chunk = queue_.emplace_back();
        chunk.offset = offset;
        chunk.bytes.reserve(std::max(chunk_bytes, count));
        chunk.bytes.assign(bytes, bytes + count);
    }
    if (front_ready()) work_.notify_one();
    return true;
}

bool JournalWriter::read(uint64_t offset, char* out, std::size_t count) {
    // Held throughout: no chunk leaves the queue between the file's read and the overlay, so a
    // chunk half written meanwhile is still there to cover what the read saw of it.
    std::lock_guard lock(mutex_);
    if (!read_all(fd_, out, count, offset)) return false;
    uint64_t end = offset + count;
    for (const Chunk& chunk : queue_) {  // oldest first: a later write of a slot wins
        uint64_t from = std::max(offset, chunk.offset), to = std::min(end, chunk.end());
        if (from < to)
            std::memcpy(out + (from - offset), chunk.bytes.data() + (from - chunk.offset), std::size_t(to - from));
    }
    return true;
}

bool JournalWriter::drain() {
    std::unique_lock lock(mutex_);
    draining_ = true;
    work_.notify_one();
    room_.wait(lock, [&] { return queue_.empty(); });
    draining_ = false;
    if (error_) errno = error_;
    return error_ == 0;
}

// A chunk is written once nothing more can join it: it is full, another follows it, or the
// queue is being drained.
bool JournalWriter::front_ready() const {
    if (queue_.empty() || writing_) return false;
    return queue_.size() > 1 || queue_.front().bytes.size() >= chunk_bytes || draining_;
}

void JournalWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || front_ready(); });
        if (stopping_) return;
        writing_ = true;
        const Chunk& chunk = queue_.front();  // a deque's elements stay put as others are added
        bool failed = error_ != 0;
        lock.unlock();
        if (!failed) write_out(chunk);
        lock.lock();
        queue_.pop_front();
        writing_ = false;
        room_.notify_all();
    }
}

// Called without the lock: only this thread sets error_ and written_back_.
void JournalWriter::write_out(const Chunk& chunk) {
    if (!write_all(fd_, chunk.bytes.data(), chunk.bytes.size(), chunk.offset)) {
        int e = errno ? errno : EIO;
        std::lock_guard lock(mutex_);
        error_ = e;
        return;
    }
    // What is written starts on its way to the disk while the run goes on: the sync that seals
    // the journal then waits for little more than the last of it.
    uint64_t end = chunk.end();
    if (end > written_back_ + writeback_step) {
        ::sync_file_range(fd_, off_t(written_back_), off_t(end - written_back_), SYNC_FILE_RANGE_WRITE);
        written_back_ = end;
    }
}

}  // namespace kaplore::dos
