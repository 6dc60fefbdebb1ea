#include "dos/clock.hpp"

#include <chrono>
#include <ctime>
#include <thread>

namespace kaplore::dos {

uint32_t Clock::ticks() {
    if (virtual_) return virtual_ticks_++;
    using namespace std::chrono;
    auto now = system_clock::to_time_t(system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    auto since_midnight = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    auto sub = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() % 1000;
    auto value = uint32_t((since_midnight * 1000.0 + double(sub)) * 18.2065 / 1000.0);
    // Only wait loops read the counter; a reading that has not moved since the last one gives
    // the host a moment instead of spinning a core for the length of the wait.
    if (value == last_real_ticks_) std::this_thread::sleep_for(milliseconds(1));
    last_real_ticks_ = value;
    return value;
}

DosDate Clock::date() const {
    if (fixed_date_) return *fixed_date_;
    auto now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DosDate{uint16_t(local.tm_year + 1900), uint8_t(local.tm_mon + 1), uint8_t(local.tm_mday),
                   uint8_t(local.tm_wday)};
}

DosTime Clock::time() const {
    if (fixed_time_) return *fixed_time_;
    auto now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DosTime{uint8_t(local.tm_hour), uint8_t(local.tm_min), uint8_t(local.tm_sec), 0};
}

}  // namespace kaplore::dos
