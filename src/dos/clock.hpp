// The BIOS tick counter (0040:006C) and the DOS date and time.
#pragma once
#include <cstdint>
#include <optional>

namespace kaplore::dos {

struct DosDate {
    uint16_t year;
    uint8_t month, day, weekday;
};
struct DosTime {
    uint8_t hour, minute, second, hundredths;
};

class Clock {
public:
    // Virtual clocks advance one tick every time the counter is read, so a wait for N ticks
    // costs N reads and never sleeps. Real clocks follow the host's steady clock.
    explicit Clock(bool virtual_ticks) : virtual_(virtual_ticks) {}

    bool is_virtual() const { return virtual_; }
    // Ticks since midnight at 18.2 per second, as at 0040:006C.
    uint32_t ticks();
    // Host local date and time, or the fixed values of the profile.
    DosDate date() const;
    DosTime time() const;
    void fix_date(DosDate date) { fixed_date_ = date; }
    void fix_time(DosTime time) { fixed_time_ = time; }

private:
    bool virtual_;
    uint32_t virtual_ticks_ = 0;
    uint32_t last_real_ticks_ = 0;
    std::optional<DosDate> fixed_date_;
    std::optional<DosTime> fixed_time_;
};

}  // namespace kaplore::dos
