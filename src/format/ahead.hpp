// Decoding ahead: stored streams expanded on threads of their own, in bounded memory, while
// the caller is busy with an earlier one. Each stream is decoded exactly as Engine::press
// decodes it (the same reader, piece size and windows), so what the caller reads from it is
// what press would have produced, window by window, up to the same error at the same place.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kaplore::format {

// What the caller knows a stream by: its source, where it lies and what it holds.
struct StreamKey {
    std::uintptr_t owner = 0;  // the caller's record of the stream
    int source = 0;            // the handle it was read from
    uint32_t offset = 0, stored = 0, expanded = 0;
    uint32_t generation = 0;  // the caller's count of changes to the source (a disk put in)
    bool operator==(const StreamKey&) const = default;
};

// A buffer not set to anything first (it is large and filled at once), with its room.
struct Buffer {
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t capacity = 0;
};

// Buffers kept for the next streams, up to `limit` bytes: fresh memory costs a page fault
// for every page as it is first filled, which the reader of the stored bytes pays.
class SpareBuffers {
public:
    explicit SpareBuffers(std::size_t limit) : limit_(limit) {}
    // One of at least `size` bytes.
    Buffer take(std::size_t size);
    void give(Buffer buffer);

private:
    std::mutex mutex_;
    std::vector<Buffer> kept_;
    std::size_t limit_, held_ = 0;
};

class AheadStream {
public:
    // `stored`: key.stored bytes; the buffers go back to `spares`.
    AheadStream(StreamKey key, Buffer stored, uint32_t expanded, std::size_t ring,
                std::shared_ptr<SpareBuffers> spares);
    ~AheadStream();
    AheadStream(const AheadStream&) = delete;
    AheadStream& operator=(const AheadStream&) = delete;

    const StreamKey& key() const { return key_; }
    // Waits for the next `count` expanded bytes (one window, as press writes them) and gives
    // them, valid until the next call; null when the decode stopped before them, error() then
    // holding the engine's text.
    const uint8_t* next(std::size_t count);
    const std::string& error() const { return error_; }
    // The stored bytes the engine's reader would have taken by now: after the windows read so
    // far, or, once next has failed, when the decode stopped.
    uint32_t consumed() const { return consumed_; }
    // The memory it holds now (stored bytes until they are decoded, and its ring).
    std::size_t held() const;

private:
    friend class DecodeAhead;
    struct Window {
        uint32_t size;
        uint32_t consumed;  // the stored bytes taken once this window was decoded
    };
    // Worker side.
    bool put(const uint8_t* data, uint32_t count, uint32_t consumed);  // false once cancelled
    void stop(const char* error, uint32_t consumed);
    void cancel();

    StreamKey key_;
    Buffer stored_;
    uint32_t stored_size_, expanded_;
    Buffer ring_;  // taken by the worker as it starts
    std::size_t ring_size_;
    std::shared_ptr<SpareBuffers> spares_;
    uint64_t written_ = 0, taken_ = 0;  // bytes put into and read from the ring
    std::size_t viewed_ = 0;            // the window last given, still in the ring
    std::vector<uint8_t> bounce_;       // a window that runs over the ring's end, made whole
    // While the reader or the decoder waits: the bytes it waits for, else 0.
    std::size_t bytes_wanted_ = 0, room_wanted_ = 0;
    std::deque<Window> windows_;
    bool stopped_ = false, cancelled_ = false;
    std::string error_;
    uint32_t stop_consumed_ = 0, consumed_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
};

struct WorkerState;

class DecodeAhead {
public:
    // `workers` threads; at most `budget` bytes held by the streams kept, and `spare` bytes of
    // buffers kept for reuse; pieces of `piece_buffer` bytes, as the engine's input buffer
    // reads them.
    DecodeAhead(unsigned workers, std::size_t budget, std::size_t spare, std::size_t piece_buffer);
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    std::size_t piece_buffer() const { return piece_buffer_; }
    std::size_t streams() const { return kept_.size(); }
    bool holds(const StreamKey& key) const;
    // Whether a stream of these sizes fits beside the ones kept.
    bool has_room(uint32_t stored, uint32_t expanded) const;
    // A buffer for a stream's stored bytes.
    Buffer buffer(std::size_t size) { return spares_->take(size); }
    // Queues a stream of key.stored bytes for the next free worker.
    void start(const StreamKey& key, Buffer stored, uint32_t expanded);
    // The stream of `key`, taken out of those kept (those before it are dropped): valid until
    // the next take or drop. Null when it is not kept.
    AheadStream* take(const StreamKey& key);
    // Drops the stream taken last and every stream kept whose key is not among `wanted`.
    void keep_only(const std::vector<StreamKey>& wanted);

private:
    void work();
    static void decode(AheadStream& stream, WorkerState& state);
    std::size_t ring_for(uint32_t expanded) const;

    std::size_t budget_, piece_buffer_;
    std::shared_ptr<SpareBuffers> spares_;
    std::vector<std::shared_ptr<AheadStream>> kept_;  // in the order started
    std::shared_ptr<AheadStream> taken_;
    std::deque<std::shared_ptr<AheadStream>> queue_;
    std::mutex mutex_;
    std::condition_variable queued_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kaplore::format
