// The machine's tick clock on real time, for a front-end that shows the
// flight as it happens (the window, the page): wall time, and a wait for
// the next tick that hands the time to the front-end (events, refreshes)
// instead of spinning.
#ifndef FLYOVER_HOST_SESSION_REAL_TIME_TICK_CLOCK_H
#define FLYOVER_HOST_SESSION_REAL_TIME_TICK_CLOCK_H

#include <chrono>
#include <cstdint>
#include <functional>

#include "machine/clock.h"

namespace host {

// The BIOS tick count for a time of day: whole ticks since midnight.
std::uint32_t ticks_since_midnight(std::chrono::nanoseconds time_of_day);
// The same for the local time now, as a PC whose clock is set would start.
std::uint32_t ticks_since_local_midnight();

// Wall time less the time spent paused: while paused no tick falls due, and
// afterwards the count goes on from where it stood, as if no time had passed.
class RealTimeTickClock final : public machine::RealClock {
public:
    // Called with the moment the awaited tick falls due (time_point::max()
    // while paused); returns then, or earlier when the pause changed.
    using Wait = std::function<void(Steady::time_point due)>;
    explicit RealTimeTickClock(Wait wait) : wait_(std::move(wait)) {}
    std::uint64_t now() override { return ticks_at(running_time(Steady::now())); }
    void idle_until(std::uint64_t tick) override {
        wait_(paused_ ? Steady::time_point::max() : due(tick) + paused_for_);
    }

    void pause(Steady::time_point now);
    void resume(Steady::time_point now);
    bool paused() const { return paused_; }
    // Wall time `t` on the clock's own time line, where tick k falls due at
    // due(k): time spent paused left out, and standing still while paused.
    Steady::time_point running_time(Steady::time_point t) const { return (paused_ ? paused_at_ : t) - paused_for_; }

private:
    Wait wait_;
    bool paused_ = false;
    Steady::time_point paused_at_{};
    Steady::duration paused_for_{};
};

}  // namespace host

#endif
