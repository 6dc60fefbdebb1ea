/*
 * Keeps the number of claimed threads in one atomic shared by the process; whatever claim()
 * returned must later be passed to release().
 */
#include "format/workers.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

namespace kaplore::format {

namespace {
std::atomic<unsigned> in_use{0};
}

unsigned WorkerShare::limit() {
    static const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    return threads;
}

unsigned WorkerShare::claim(unsigned wanted) {
    unsigned used = in_use.load(std::memory_order_relaxed);
    for (;;) {
        unsigned take = used >= limit() ? 0 : std::min(wanted, limit() - used);
        if (take == 0) return 0;
        // A failed exchange loads the current count into used, so the next round decides on fresh
        // figures.
        if (in_use.compare_exchange_weak(used, used + take, std::memory_order_relaxed)) return take;
    }
}

void WorkerShare::release(unsigned count) { in_use.fetch_sub(count, std::memory_order_relaxed); }

}  // namespace kaplore::format
