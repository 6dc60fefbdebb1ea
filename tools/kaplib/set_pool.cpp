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

class Pool {
public:
    Pool(CollectionWalk& walk, const CollectionRun& run) : walk_(walk), run_(run) {}

    void run(const std::function<void(SetRecord&)>& take) {
        std::vector<std::thread> threads;
        for (unsigned w = 0; w < run_.jobs; ++w) threads.emplace_back([this] { work(); });
        try {
            feed_and_take(take);
        } catch (...) {
            stop(threads);
            throw;
        }
        stop(threads);
    }

private:
    void feed_and_take(const std::function<void(SetRecord&)>& take) {
        const std::size_t window = 2 * std::size_t(run_.jobs) + 2;
        bool more = true;
        for (;;) {
            while (more && in_flight() < window) {
                FoundSet found;
                more = walk_.next(found);
                if (!more || !run_.shard.takes(found.number)) continue;
                std::lock_guard lock(mutex_);
                tasks_.push_back({std::move(found), {}, false});
                changed_.notify_all();
            }
            SetRecord record;
            {
                std::unique_lock lock(mutex_);
                if (tasks_.empty()) return;
                changed_.wait(lock, [&] { return tasks_.front().done; });
                record = std::move(tasks_.front().record);
                tasks_.pop_front();
                ++popped_;
            }
            take(record);
        }
    }

    std::size_t in_flight() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }

    void work() {
        Expander expander;
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return started_ - popped_ < tasks_.size() || over_; });
            if (started_ - popped_ >= tasks_.size()) return;
            Task& task = tasks_[started_++ - popped_];  // a deque keeps it in place while others come and go
            lock.unlock();
            SetRecord record;
            try {
                record = read_set(task.found, run_.settings, expander);
            } catch (const std::exception& e) {
                record = unreadable_set(task.found, e.what());
            }
            lock.lock();
            task.record = std::move(record);
            task.done = true;
            changed_.notify_all();
        }
    }

    void stop(std::vector<std::thread>& threads) {
        {
            std::lock_guard lock(mutex_);
            over_ = true;
        }
        changed_.notify_all();
        for (auto& t : threads) t.join();
    }

    CollectionWalk& walk_;
    const CollectionRun& run_;
    std::deque<Task> tasks_;
    std::size_t started_ = 0, popped_ = 0;  // counted from the first task
    bool over_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
};

}  // namespace

unsigned default_jobs() { return std::max(1u, std::thread::hardware_concurrency()); }

CollectionRun collection_run(const CollectionOptions& options, const ReadSettings& settings) {
    for (const auto& root : options.roots) {
        std::error_code ec;
        if (!fs::exists(root, ec)) throw Failure(exit_usage, printable(root) + ": no such file or folder");
    }
    CollectionRun run;
    run.jobs = options.jobs > 0 ? options.jobs : default_jobs();
    run.shard = parse_shard(options.shard);
    run.settings = settings;
    return run;
}

void read_collection(CollectionWalk& walk, const CollectionRun& run, const std::function<void(SetRecord&)>& take) {
    Pool(walk, run).run(take);
}

}  // namespace kaplib
