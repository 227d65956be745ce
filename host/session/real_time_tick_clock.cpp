/*
 * Converts a time of day to a tick count within one day, and totals the paused time that
 * running_time() subtracts.
 */
#include "host/session/real_time_tick_clock.h"

#include <algorithm>
#include <ctime>

#include "machine/machine.h"

namespace host {

std::uint32_t ticks_since_midnight(std::chrono::nanoseconds time_of_day) {
    // A negative time counts as midnight; cast directly, it would become a huge count.
    const auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(time_of_day.count(), 0));
    const std::uint64_t ticks = machine::ticks_in_nanoseconds(ns);
    return static_cast<std::uint32_t>(ticks % machine::kTicksPerDay);
}

std::uint32_t ticks_since_local_midnight() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return 0;
    const auto fraction = now - system_clock::from_time_t(seconds);
    const auto of_day = hours(local.tm_hour) + minutes(local.tm_min) + std::chrono::seconds(local.tm_sec) +
                        duration_cast<nanoseconds>(fraction);
    return ticks_since_midnight(of_day);
}

void RealTimeTickClock::pause(Steady::time_point now) {
    // A repeated pause keeps the first moment, so the whole stretch is left out.
    if (paused_) return;
    paused_ = true;
    paused_at_ = now;
}

void RealTimeTickClock::resume(Steady::time_point now) {
    if (!paused_) return;
    paused_ = false;
    // Paused at 10 s and resumed at 14 s adds 4 s; a `now` before the pause adds nothing.
    paused_for_ += std::max(now, paused_at_) - paused_at_;
}

}  // namespace host
