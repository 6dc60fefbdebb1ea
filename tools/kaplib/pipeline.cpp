/*
 * Runs files through several worker threads while the calling thread reads the set and finishes
 * the jobs in order. The caller fills a bounded queue from the walk, workers take jobs in queue
 * order, and the caller waits for the front job before it pops and finishes it. One mutex guards
 * the queue, the counters and the done flags, and one condition variable announces each change.
 * HeldOutput keeps expanded bytes back, in memory and then on disk, until replay() is called.
 */
#include "pipeline.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace kaplib {

namespace {

constexpr std::size_t held_in_memory = 1 << 20;

// hardware_concurrency() may return 0 when the count is unknown; the clamp still gives one worker.
unsigned worker_count() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

}  // namespace

HeldOutput::~HeldOutput() {
    if (spill_) std::fclose(spill_);
}

void HeldOutput::write(const uint8_t* data, std::size_t count) {
    // With 1,000,000 bytes held, another 65,536 would pass the limit of 1,048,576, so everything
    // moves to the file.
    if (!spill_ && memory_.size() + count <= held_in_memory) {
        memory_.insert(memory_.end(), data, data + count);
        return;
    }
    if (!spill_) {
        spill_ = std::tmpfile();
        if (!spill_) throw Failure(exit_damaged, "cannot create a temporary file for the standard output");
        Bytes held;
        // The swap leaves memory_ empty, so replay() does not write these bytes twice.
        held.swap(memory_);
        spill(held.data(), held.size());
    }
    spill(data, count);
}

void HeldOutput::spill(const uint8_t* data, std::size_t count) {
    if (count > 0 && std::fwrite(data, 1, count, spill_) != count)
        throw Failure(exit_damaged, "cannot write a temporary file for the standard output");
}

void HeldOutput::replay(std::FILE* to) {
    if (!memory_.empty()) std::fwrite(memory_.data(), 1, memory_.size(), to);
    if (!spill_) return;
    std::rewind(spill_);
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, spill_)) > 0;) std::fwrite(buffer, 1, got, to);
}

void run_pipeline(SetWalk& walk, const PipelineSteps& steps) {
    const unsigned workers = worker_count();
    const std::size_t window = 2 * std::size_t(workers) + 2;
    std::deque<Job> jobs;  // the ones in flight; references stay valid while others come and go
    std::size_t taken = 0, popped = 0;
    std::vector<bool> done;  // by absolute job number
    bool walk_over = false;
    std::mutex m;
    std::condition_variable changed;

    auto work = [&] {
        Expander expander;
        std::unique_lock lock(m);
        for (;;) {
            changed.wait(lock, [&] { return taken - popped < jobs.size() || walk_over; });
            if (taken - popped >= jobs.size()) return;
            std::size_t number = taken++;
            // Numbers count from the start of the run: with 5 jobs popped, job 7 is at index 2.
            Job& job = jobs[number - popped];
            lock.unlock();
            try {
                steps.work(job, expander);
            } catch (const std::exception& e) {
                job.problem = e.what();
            }
            lock.lock();
            done[number] = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    auto stop = [&] {
        {
            std::lock_guard lock(m);
            walk_over = true;
        }
        changed.notify_all();
        for (auto& t : threads) t.join();
        // Cleared so that a second stop(), after trailing() throws, joins nothing.
        threads.clear();
    };
    for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);
    try {
        std::vector<std::string> notes;
        bool more = true;
        for (;;) {
            // Read without the lock because only this thread adds or removes jobs.
            while (more && jobs.size() < window) {
                FileInSet file;
                more = walk.next(file, notes);
                if (!more || !steps.chosen(file)) continue;
                std::lock_guard lock(m);
                Job job;
                job.file = std::move(file);
                job.notes = std::move(notes);
                jobs.push_back(std::move(job));
                notes.clear();
                done.push_back(false);
                changed.notify_all();
            }
            if (jobs.empty()) break;
            Job job;
            {
                std::unique_lock lock(m);
                changed.wait(lock, [&] { return done[popped]; });
                job = std::move(jobs.front());
                jobs.pop_front();
                ++popped;
            }
            // Called without the lock, so workers go on during slow output.
            steps.finish(job);
        }
        stop();
        steps.trailing(notes);
    } catch (...) {
        stop();
        throw;
    }
}

}  // namespace kaplib
