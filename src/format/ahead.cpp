/*
 * Moves streams between the caller's thread and the workers. The caller fills a buffer and queues
 * it with start; a worker decodes it window by window into the stream's ring, and the caller,
 * after take, reads the windows back with next. The ring holds the worker back when full and the
 * reader when short. DecodeAhead's mutex guards the queue and closing_, while kept_ and taken_
 * have no lock for the caller, as workers never touch them. Each stream guards its own counters
 * with its own mutex.
 */
#include "format/ahead.hpp"

#include <algorithm>
#include <cstring>

#include "dos/threads.hpp"
#include "format/allocation.hpp"
#include "format/decoder.hpp"
#include "format/errors.hpp"
#include "format/input.hpp"
#include "format/press.hpp"

namespace kaplore::format {

namespace {
// A stream's expanded bytes not yet read wait in a ring of this size at most.
constexpr std::size_t ring_limit = std::size_t(2) << 20;
// New buffers are made a multiple of this, so that a spare fits the next stream more often.
constexpr std::size_t rounding = 64 * 1024;
}  // namespace

// Best fit: the smallest kept buffer that is large enough, so that big ones stay for big streams.
// Otherwise a new one is made, rounded up: 100000 bytes become 131072.
Buffer SpareBuffers::take(std::size_t size) {
    std::lock_guard lock(mutex_);
    auto best = kept_.end();
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
        if (it->capacity >= size && (best == kept_.end() || it->capacity < best->capacity)) best = it;
    if (best == kept_.end()) {
        std::size_t capacity = (size + rounding - 1) / rounding * rounding;
        return {std::make_unique_for_overwrite<uint8_t[]>(capacity), capacity};
    }
    Buffer found = std::move(*best);
    kept_.erase(best);
    held_ -= found.capacity;
    return found;
}

void SpareBuffers::give(Buffer buffer) {
    // The test is on the pointer, since a moved-from Buffer keeps its old capacity. It also passes
    // over a ring that was never taken.
    if (!buffer.bytes) return;
    std::lock_guard lock(mutex_);
    // A buffer that would exceed the limit is freed as the parameter goes out of scope.
    if (held_ + buffer.capacity > limit_) return;
    held_ += buffer.capacity;
    kept_.push_back(std::move(buffer));
}

AheadStream::AheadStream(StreamKey key, Buffer stored, uint32_t expanded, std::size_t ring,
                         std::shared_ptr<SpareBuffers> spares)
    : key_(key),
      stored_(std::move(stored)),
      stored_size_(key.stored),
      expanded_(expanded),
      ring_size_(ring),
      spares_(std::move(spares)) {}

// Runs on whichever thread drops the last reference, a worker included, which is why the spares
// are shared and have a lock of their own.
AheadStream::~AheadStream() {
    spares_->give(std::move(stored_));
    spares_->give(std::move(ring_));
}

std::size_t AheadStream::held() const {
    std::lock_guard lock(mutex_);
    // The ring counts from the start, before the worker has taken it, so that has_room sees the
    // memory a queued stream is going to need.
    return (stored_.bytes ? stored_size_ : 0) + ring_size_;
}

bool AheadStream::put(const uint8_t* data, uint32_t count, uint32_t consumed) {
    if (!ring_.bytes) ring_ = spares_->take(ring_size_);  // on the worker, with any page faults
    std::unique_lock lock(mutex_);
    // Both counters are running totals that only grow; their difference is what lies unread in the
    // ring, the window last handed out included. A ring as large as the whole stream never fills,
    // so its worker never waits here.
    if (written_ - taken_ + count > ring_size_) {
        // Woken once a good part of the ring is free, not at every window read.
        room_wanted_ = std::min<std::size_t>(ring_size_, count + ring_size_ / 4);
        // With windows of at most a quarter of the ring, reader and worker cannot both sleep: a
        // waiting reader has less than a quarter unread, so more than three quarters are free, and
        // the worker asks for half at most.
        changed_.wait(lock, [&] { return cancelled_ || ring_size_ - (written_ - taken_) >= room_wanted_; });
        room_wanted_ = 0;
    }
    if (cancelled_) return false;
    std::size_t at = std::size_t(written_ % ring_size_);
    // Splits a window that runs over the end: in a ring of 100 with `at` 90, a count of 25 puts 10
    // bytes at the end and 15 at the start.
    std::size_t first = std::min<std::size_t>(count, ring_size_ - at);
    std::memcpy(ring_.bytes.get() + at, data, first);
    std::memcpy(ring_.bytes.get(), data + first, count - first);
    written_ += count;
    windows_.push_back({count, consumed});
    // Wakes the reader only when it is waiting and its whole amount is there.
    if (bytes_wanted_ != 0 && written_ - taken_ >= bytes_wanted_) changed_.notify_all();
    return true;
}

// The worker's last call on a stream, made on success, error and cancellation alike, since a
// waiting reader depends on stopped_ to wake. Giving the stored bytes back here makes room in the
// budget before the stream is read to its end.
void AheadStream::stop(const char* error, uint32_t consumed) {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (error) error_ = error;
    stop_consumed_ = consumed;
    spares_->give(std::move(stored_));  // decoded: the stored bytes are done with
    stored_ = {};
    changed_.notify_all();
}

// Meant for the worker: a put that waits or comes later returns false. next does not look at
// cancelled_, so a stream is cancelled only when the caller has finished with it.
void AheadStream::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
}

// `count` must be the size of the window that was put, as windows are neither split nor joined;
// another size gives null.
const uint8_t* AheadStream::next(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Freed only now, because the caller was reading these bytes inside the ring and the worker
    // could have overwritten them.
    taken_ += viewed_;  // the window handed out last is done with
    viewed_ = 0;
    if (room_wanted_ != 0 && ring_size_ - (written_ - taken_) >= room_wanted_) changed_.notify_all();
    if (written_ - taken_ < count && !stopped_) {
        // Woken once a good part of the ring is there (or the rest of the stream), not at
        // every window decoded.
        std::size_t rest = std::size_t(expanded_ - taken_);
        // Near the end the rest of the stream is the cap: with 100 bytes to come it waits for 100,
        // not for a quarter of the ring.
        bytes_wanted_ = std::min(rest, std::max(count, ring_size_ / 4));
        changed_.wait(lock, [&] { return written_ - taken_ >= bytes_wanted_ || stopped_; });
        bytes_wanted_ = 0;
    }
    // stopped_ alone is no failure: windows decoded before an error are still handed out first.
    if (written_ - taken_ < count || windows_.empty() || windows_.front().size != count) {
        consumed_ = stop_consumed_;
        return nullptr;
    }
    consumed_ = windows_.front().consumed;
    windows_.pop_front();
    std::size_t at = std::size_t(taken_ % ring_size_);
    if (at + count <= ring_size_) {
        viewed_ = count;  // read in place: the decoder keeps off it until the next call
        return ring_.bytes.get() + at;
    }
    // The window wraps, so it is joined in bounce_. Being copied, its ring space is freed at once
    // and viewed_ stays 0.
    std::size_t first = ring_size_ - at;
    bounce_.resize(count);
    std::memcpy(bounce_.data(), ring_.bytes.get() + at, first);
    std::memcpy(bounce_.data() + first, ring_.bytes.get(), count - first);
    taken_ += count;
    return bounce_.data();
}

// What a worker keeps from stream to stream: the engine's reader and decoder with their buffers.
struct WorkerState {
    HeapAllocation allocation;
    Decoder decoder;
    RawInput input;
    std::vector<uint8_t> pieces, window;
};

DecodeAhead::DecodeAhead(unsigned workers, std::size_t budget, std::size_t spare, std::size_t piece_buffer)
    : budget_(budget), piece_buffer_(piece_buffer), spares_(std::make_shared<SpareBuffers>(spare)) {
    // Started in the body, when the members that work() uses are all constructed.
    for (unsigned i = 0; i < workers; ++i) threads_.push_back(dos::quiet_thread([this] { work(); }));
}

DecodeAhead::~DecodeAhead() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that a worker about to wait cannot miss it. The cancels free
        // workers waiting in put, without which the joins could hang.
        closing_ = true;
        for (auto& stream : kept_) stream->cancel();
        if (taken_) taken_->cancel();
        queued_.notify_all();
    }
    for (auto& thread : threads_) thread.join();
}

std::size_t DecodeAhead::ring_for(uint32_t expanded) const {
    // 300 KB expanded gets a ring of 300 KB, 5 MB gets 2 MB; the least is 1, so the size is never
    // zero.
    return std::max<std::size_t>(1, std::min<std::size_t>(expanded, ring_limit));
}

bool DecodeAhead::holds(const StreamKey& key) const {
    return std::any_of(kept_.begin(), kept_.end(), [&](const auto& stream) { return stream->key() == key; });
}

bool DecodeAhead::has_room(uint32_t stored, uint32_t expanded) const {
    // Streams already dropped are not counted, even if a worker still has one in hand. start does
    // not check the budget, so the caller asks here first.
    std::size_t held = taken_ ? taken_->held() : 0;
    for (const auto& stream : kept_) held += stream->held();
    return held + stored + ring_for(expanded) <= budget_;
}

void DecodeAhead::start(const StreamKey& key, Buffer stored, uint32_t expanded) {
    auto stream = std::make_shared<AheadStream>(key, std::move(stored), expanded, ring_for(expanded), spares_);
    kept_.push_back(stream);
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(stream));
    queued_.notify_one();
}

// Ends the stream taken before, even when `key` is not found; the kept ones are then left alone.
AheadStream* DecodeAhead::take(const StreamKey& key) {
    if (taken_) taken_->cancel();
    taken_.reset();
    auto found = std::find_if(kept_.begin(), kept_.end(), [&](const auto& stream) { return stream->key() == key; });
    if (found == kept_.end()) return nullptr;
    taken_ = *found;
    for (auto it = kept_.begin(); it != found; ++it) (*it)->cancel();
    kept_.erase(kept_.begin(), found + 1);
    return taken_.get();
}

// An empty `wanted` drops everything. Dropped streams may still be queued or decoding; the
// worker's own reference keeps them alive until it has seen the cancel.
void DecodeAhead::keep_only(const std::vector<StreamKey>& wanted) {
    if (taken_) taken_->cancel();
    taken_.reset();
    std::erase_if(kept_, [&](const auto& stream) {
        bool drop = std::find(wanted.begin(), wanted.end(), stream->key()) == wanted.end();
        if (drop) stream->cancel();
        return drop;
    });
}

void DecodeAhead::work() {
    WorkerState state;
    state.decoder.allocate(state.allocation);
    state.pieces.resize(piece_buffer_);
    state.window.resize(window_size);
    for (;;) {
        std::shared_ptr<AheadStream> stream;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return closing_ || !queue_.empty(); });
            // Tested before the queue, so streams still waiting at closing are left undecoded.
            if (closing_) break;
            stream = std::move(queue_.front());
            queue_.pop_front();
        }
        // Outside the lock, so that the caller can queue and other workers can fetch meanwhile.
        decode(*stream, state);
    }
    state.decoder.release(state.allocation);
}

// Engine::press's decompression of a stream of one fragment, into the stream's ring.
void DecodeAhead::decode(AheadStream& stream, WorkerState& state) {
    std::string error;
    TextCallback on_error = [&error](const char* text) { error = text; };
    Reporter reporter(&on_error);
    const uint8_t* stored = stream.stored_.bytes.get();
    uint32_t size = stream.stored_size_;
    std::size_t read_at = 0;
    // Serves the reader from memory, with a short count at the end of the stored bytes and then 0.
    ReadFunction read = [&](int, void* out, std::size_t count) {
        std::size_t n = std::min<std::size_t>(count, size - read_at);
        std::memcpy(out, stored + read_at, n);
        read_at += n;
        return n;
    };
    RawInput& input = state.input;
    input.raw_in_open(1, state.pieces.data(), state.pieces.size(), size, size, nullptr, &on_error, nullptr, &read);
    uint32_t left = stream.expanded_;
    try {
        // The window still holds the last stream's text; spaces are the start that matches
        // reaching back before the first byte rely on.
        std::memset(state.window.data(), ' ', window_size);
        state.decoder.decode_start(input, reporter);
        while (left > 0) {
            unsigned n = unsigned(std::min<uint32_t>(window_size, left));
            state.decoder.decode(n, state.window.data());
            // The last argument is the stored bytes used so far. A false return means cancelled
            // and leaves by the ordinary stop below, without an error.
            if (!stream.put(state.window.data(), n, size - input.total_left())) break;
            left -= n;
        }
    } catch (const Stopped&) {
        stream.stop(error.c_str(), size - input.total_left());
        input.raw_in_close();
        return;
    }
    stream.stop(nullptr, size - input.total_left());
    input.raw_in_close();
}

}  // namespace kaplore::format
