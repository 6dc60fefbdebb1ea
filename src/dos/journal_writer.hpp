// The journal's appends, written on a thread of their own so that the run that makes them goes
// on meanwhile. Neighbouring appends are gathered into chunks of about a megabyte, one write
// each; the chunks not yet in the file are bounded, and reads see them as if they were. The
// last chunks written stay in memory too: a file read back just after it was written (to check
// it) costs no read of the journal. The thread takes no signal: one that ends the process goes
// to the thread that holds it back while the image is changed.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "dos/threads.hpp"

namespace kaplore::dos {

// Calls run in order on a thread of their own while the caller goes on; the destructor waits
// for every one posted.
class SideWork {
public:
    SideWork();
    ~SideWork();
    SideWork(const SideWork&) = delete;
    SideWork& operator=(const SideWork&) = delete;
    void post(std::function<void()> call);

private:
    void run();
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> calls_;
    bool ending_ = false;
    std::thread thread_;
};

class JournalWriter {
public:
    static constexpr std::size_t chunk_bytes = 1 << 20;
    static constexpr std::size_t most_queued = 16;  // chunks waiting to be written at once
    static constexpr std::size_t most_kept = 16;    // chunks kept once written, for reads

    explicit JournalWriter(int fd);
    // What is still queued is dropped: a journal given up needs none of it.
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Queues `count` bytes for `offset` in the file, waiting while the queue is full. False once
    // a write has failed (errno set): nothing queued after it reaches the file.
    bool append(uint64_t offset, const char* bytes, std::size_t count);
    // The file's bytes as they will be once every queued write is done.
    bool read(uint64_t offset, char* out, std::size_t count);
    // Waits until every queued write is in the file; false (errno set) when one failed.
    bool drain();

private:
    struct Chunk {
        uint64_t offset = 0;
        std::vector<char> bytes;
        uint64_t end() const { return offset + bytes.size(); }
    };
    std::size_t queued() const { return chunks_.size() - written_; }
    bool next_ready() const;
    void run();
    void write_out(const Chunk& chunk);
    void retire_oldest();

    int fd_;
    std::mutex mutex_;
    std::condition_variable work_, room_;
    // In the order appended: the `written_` first ones are in the file, the rest queued. Only
    // the thread writes them and drops the oldest; only appends add to the back.
    std::deque<Chunk> chunks_;
    std::size_t written_ = 0;
    std::vector<std::vector<char>> spare_;  // buffers of dropped chunks, for new ones
    bool writing_ = false;                  // the first queued chunk is being written: nothing more joins it
    bool draining_ = false;
    bool stopping_ = false;
    int error_ = 0;
    uint64_t written_back_ = 0;  // the file's bytes up to here are on their way to the disk
    std::thread thread_;
};

}  // namespace kaplore::dos
