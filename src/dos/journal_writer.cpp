#include "dos/journal_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/host_io.hpp"

namespace kaplore::dos {

namespace {

constexpr uint64_t writeback_step = 4 << 20;  // bytes sent to the disk at once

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

SideWork::SideWork() : thread_(quiet_thread([this] { run(); })) {}

SideWork::~SideWork() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    posted_.notify_one();
    thread_.join();
}

void SideWork::post(std::function<void()> call) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    posted_.notify_one();
}

void SideWork::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        posted_.wait(lock, [&] { return ending_ || !calls_.empty(); });
        if (calls_.empty()) return;  // ending, and every call made
        auto call = std::move(calls_.front());
        calls_.pop_front();
        lock.unlock();
        call();
        lock.lock();
    }
}

JournalWriter::JournalWriter(int fd) : fd_(fd), thread_(quiet_thread([this] { run(); })) {}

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
    bool back_open = queued() > (writing_ ? 1u : 0u);
    if (back_open && chunks_.back().end() == offset && chunks_.back().bytes.size() < chunk_bytes) {
        auto& back = chunks_.back().bytes;
        back.insert(back.end(), bytes, bytes + count);
    } else {
        room_.wait(lock, [&] { return queued() < most_queued || error_; });
        if (error_) {
            errno = error_;
            return false;
        }
        Chunk& chunk = chunks_.emplace_back();
        chunk.offset = offset;
        if (!spare_.empty()) {  // its pages are mapped already
            chunk.bytes = std::move(spare_.back());
            spare_.pop_back();
        }
        chunk.bytes.reserve(std::max(chunk_bytes, count));
        chunk.bytes.assign(bytes, bytes + count);
    }
    if (next_ready()) work_.notify_one();
    return true;
}

bool JournalWriter::read(uint64_t offset, char* out, std::size_t count) {
    // Held throughout: no chunk is dropped between the file's read and the overlay, so a chunk
    // half written meanwhile is still there to cover what the read saw of it.
    std::lock_guard lock(mutex_);
    uint64_t end = offset + count;
    // The latest chunk that holds the whole range, if one does: the file need not be read.
    std::size_t from_chunk = chunks_.size();
    while (from_chunk > 0 && !(chunks_[from_chunk - 1].offset <= offset && chunks_[from_chunk - 1].end() >= end))
        --from_chunk;
    if (from_chunk > 0)
        --from_chunk;
    else if (!read_all(fd_, out, count, offset))
        return false;
    for (std::size_t i = from_chunk; i < chunks_.size(); ++i) {  // oldest first: a later write of a slot wins
        const Chunk& chunk = chunks_[i];
        uint64_t lo = std::max(offset, chunk.offset), hi = std::min(end, chunk.end());
        if (lo < hi) std::memcpy(out + (lo - offset), chunk.bytes.data() + (lo - chunk.offset), std::size_t(hi - lo));
    }
    return true;
}

bool JournalWriter::drain() {
    std::unique_lock lock(mutex_);
    draining_ = true;
    work_.notify_one();
    room_.wait(lock, [&] { return queued() == 0; });
    draining_ = false;
    if (error_) errno = error_;
    return error_ == 0;
}

// A chunk is written once nothing more can join it: it is full, another follows it, or the
// queue is being drained.
bool JournalWriter::next_ready() const {
    if (queued() == 0 || writing_) return false;
    return queued() > 1 || chunks_[written_].bytes.size() >= chunk_bytes || draining_;
}

void JournalWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stopping_ || next_ready(); });
        if (stopping_) return;
        writing_ = true;
        const Chunk& chunk = chunks_[written_];  // a deque's elements stay put as others are added
        bool failed = error_ != 0;
        lock.unlock();
        if (!failed) write_out(chunk);
        lock.lock();
        ++written_;
        writing_ = false;
        while (written_ > most_kept) retire_oldest();
        room_.notify_all();
    }
}

void JournalWriter::retire_oldest() {
    if (spare_.size() < 2) spare_.push_back(std::move(chunks_.front().bytes));
    chunks_.pop_front();
    --written_;
}

// Called without the lock: only this thread sets error_ and written_back_.
void JournalWriter::write_out(const Chunk& chunk) {
    if (!pwrite_full(fd_, chunk.bytes.data(), chunk.bytes.size(), chunk.offset)) {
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
