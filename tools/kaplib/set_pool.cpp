/*
 * Reads the sets of a collection in parallel and gives their records to a callback in walk order.
 * Found sets queue in a bounded deque, workers fill in their records in whatever order they
 * finish, and only a finished front task is taken off. One mutex guards the queue, its counters
 * and the end flags. The callback runs on the calling thread, outside that mutex.
 */
#include "set_pool.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "common.hpp"

namespace kaplib {

namespace {

struct Task {
    FoundSet found;
    SetRecord record;
    bool done = false;
};

// A set that could not be read at all still has its line, naming why.
SetRecord unreadable_set(const FoundSet& found, const std::string& why) {
    SetRecord record;
    record.number = found.number;
    record.where = found.where;
    record.problems.push_back({{"kind", "unreadable"}, {"text", why}});
    return record;
}

// One thread walks the collection, `jobs` threads read the sets it finds, and the caller's
// thread hands them on in walk order: finding a set costs folder look-ups that would
// otherwise hold up the reading.
class Pool {
public:
    // The window bounds the tasks queued, in work or waiting to be handed on: 2 jobs give 4 * 2 +
    // 4 = 12.
    Pool(CollectionWalk& walk, const CollectionRun& run)
        : walk_(walk), run_(run), window_(4 * std::size_t(run.jobs) + 4) {}

    void run(const std::function<void(SetRecord&)>& take) {
        std::vector<std::thread> threads;
        threads.emplace_back([this] { walk(); });
        for (unsigned w = 0; w < run_.jobs; ++w) threads.emplace_back([this] { work(); });
        try {
            hand_on(take);
        } catch (...) {
            // The threads must be joined before the exception leaves, since destroying a joinable
            // std::thread ends the program.
            stop(threads);
            throw;
        }
        stop(threads);
        // A failure of the walk surfaces only here, after the sets found before it have been
        // handed on.
        if (walk_failure_) std::rethrow_exception(walk_failure_);
    }

private:
    void walk() {
        try {
            for (FoundSet found; walk_.next(found);) {
                // Sets of other shards are dropped before they take a place in the window.
                if (!run_.shard.takes(found.number)) continue;
                std::unique_lock lock(mutex_);
                room_.wait(lock, [&] { return tasks_.size() < window_ || over_; });
                if (over_) return;
                tasks_.push_back({std::move(found), {}, false});
                lock.unlock();
                work_ready_.notify_one();
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            walk_failure_ = std::current_exception();
        }
        std::lock_guard lock(mutex_);
        walk_over_ = true;
        // The calling thread may be waiting on an empty queue, which no worker would wake.
        front_done_.notify_one();
    }

    void hand_on(const std::function<void(SetRecord&)>& take) {
        for (;;) {
            SetRecord record;
            {
                std::unique_lock lock(mutex_);
                // A set that finished behind the front gave no wake-up; wait() tests the condition
                // before sleeping, so it is noticed once it becomes the front.
                front_done_.wait(
                    lock, [&] { return (!tasks_.empty() && tasks_.front().done) || (walk_over_ && tasks_.empty()); });
                if (tasks_.empty()) return;
                record = std::move(tasks_.front().record);
                tasks_.pop_front();
                ++popped_;
            }
            room_.notify_one();
            take(record);
        }
    }

    void work() {
        Expander expander;
        std::unique_lock lock(mutex_);
        for (;;) {
            // started_ - popped_ is the index of the first task not yet begun. With 5 sets found,
            // 3 started and 1 popped, the deque holds 4 tasks and index 2 is the fourth set found.
            work_ready_.wait(lock, [&] { return started_ - popped_ < tasks_.size() || over_; });
            if (over_) return;
            Task& task = tasks_[started_++ - popped_];  // a deque keeps it in place while others come and go
            lock.unlock();
            SetRecord record;
            try {
                record = read_set(*run_.dos_names, task.found, run_.settings, expander);
            } catch (const std::exception& e) {
                // A set that fails still becomes a finished task; otherwise the front would never
                // be done and the sets behind it would wait forever.
                record = unreadable_set(task.found, e.what());
            }
            lock.lock();
            task.record = std::move(record);
            task.done = true;
            // Only the oldest set is waited for: one wake-up a set, not one for every thread.
            if (&task == &tasks_.front()) front_done_.notify_one();
        }
    }

    void stop(std::vector<std::thread>& threads) {
        {
            std::lock_guard lock(mutex_);
            // Set under the mutex so that no thread can test its condition, miss the change and
            // then sleep through the wake-up.
            over_ = true;
        }
        work_ready_.notify_all();
        room_.notify_all();
        for (auto& t : threads) t.join();
    }

    CollectionWalk& walk_;
    const CollectionRun& run_;
    const std::size_t window_;
    std::deque<Task> tasks_;
    std::size_t started_ = 0, popped_ = 0;  // counted from the first task
    bool walk_over_ = false, over_ = false;
    std::exception_ptr walk_failure_;
    std::mutex mutex_;
    std::condition_variable work_ready_, front_done_, room_;
};

}  // namespace

// hardware_concurrency() may return 0 when the count is not known.
unsigned default_jobs() { return std::max(1u, std::thread::hardware_concurrency()); }

CollectionRun collection_run(const DosNames& dos_names, const CollectionOptions& options,
                             const ReadSettings& settings) {
    for (const auto& root : options.roots) {
        std::error_code ec;
        if (!fs::exists(root, ec)) throw Failure(exit_usage, printable(root) + ": no such file or folder");
    }
    CollectionRun run;
    // Only the address is kept, so `dos_names` must outlive the run.
    run.dos_names = &dos_names;
    run.jobs = options.jobs > 0 ? options.jobs : default_jobs();
    run.shard = parse_shard(options.shard);
    run.settings = settings;
    return run;
}

void read_collection(CollectionWalk& walk, const CollectionRun& run, const std::function<void(SetRecord&)>& take) {
    Pool(walk, run).run(take);
}

}  // namespace kaplib
