// The window's tick clock: wall time, and a wait for the next tick that
// hands the time to the window (events, refreshes) instead of spinning.
#ifndef FLYOVER_HOST_RUN_WINDOW_CLOCK_H
#define FLYOVER_HOST_RUN_WINDOW_CLOCK_H

#include <chrono>
#include <cstdint>
#include <functional>

#include "machine/clock.h"

namespace host {

// The BIOS tick count for a time of day: whole ticks since midnight.
std::uint32_t ticks_since_midnight(std::chrono::nanoseconds time_of_day);
// The same for the local time now, as a PC whose clock is set would start.
std::uint32_t ticks_since_local_midnight();

class WindowClock final : public machine::RealClock {
public:
    // Called with the moment the awaited tick falls due; returns then.
    using Wait = std::function<void(Steady::time_point due)>;
    explicit WindowClock(Wait wait) : wait_(std::move(wait)) {}
    void idle_until(std::uint64_t tick) override { wait_(due(tick)); }

private:
    Wait wait_;
};

}  // namespace host

#endif
