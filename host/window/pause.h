// Pause and P: the machine's clock stops and goes on. A change ends the
// clock's wait, so that the wait starts again with the tick due anew.
// Without a clock attached there is nothing to pause.
#ifndef FLYOVER_HOST_WINDOW_PAUSE_H
#define FLYOVER_HOST_WINDOW_PAUSE_H

#include <chrono>
#include <utility>

#include "host/session/real_time_tick_clock.h"

namespace host {

class Pause {
public:
    using Steady = std::chrono::steady_clock;

    void attach(RealTimeTickClock& clock) { clock_ = &clock; }
    bool paused() const { return clock_ && clock_->paused(); }

    void toggle(Steady::time_point now) {
        if (!clock_) return;
        if (clock_->paused()) {
            resume(now);
            return;
        }
        clock_->pause(now);
        changed_ = true;
    }
    void resume(Steady::time_point now) {
        if (!clock_ || !clock_->paused()) return;
        clock_->resume(now);
        changed_ = true;
    }
    // Whether the pause changed since last asked.
    bool take_change() { return std::exchange(changed_, false); }

private:
    RealTimeTickClock* clock_ = nullptr;
    bool changed_ = false;
};

}  // namespace host

#endif
