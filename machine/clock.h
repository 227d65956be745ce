// Time bases for the emulated timer: the PIT's 1193182 / 65536 Hz tick.
#ifndef FLYOVER_MACHINE_CLOCK_H
#define FLYOVER_MACHINE_CLOCK_H

#include <chrono>
#include <cstdint>

namespace machine {

inline constexpr double kTickHz = 1193182.0 / 65536.0;

class Clock {
public:
    virtual ~Clock() = default;
    // Ticks elapsed since the clock started.
    virtual std::uint64_t now() = 0;
    // The program is polling for tick `tick`: return once it is due, or
    // earlier when there is input for the machine. Never burns a core.
    virtual void idle_until(std::uint64_t tick) = 0;
};

// Virtual time: a tick is due the moment the program waits for it.
class VirtualClock final : public Clock {
public:
    std::uint64_t now() override { return ticks_; }
    void idle_until(std::uint64_t tick) override { if (tick > ticks_) ticks_ = tick; }
    void advance(std::uint64_t ticks) { ticks_ += ticks; }

private:
    std::uint64_t ticks_ = 0;
};

// Wall time from a steady clock; waiting sleeps the thread.
class RealClock : public Clock {
public:
    using Steady = std::chrono::steady_clock;
    RealClock() : start_(Steady::now()) {}
    std::uint64_t now() override { return ticks_at(Steady::now()); }
    void idle_until(std::uint64_t tick) override;
    // When tick number `tick` (counted from the start) falls due.
    Steady::time_point due(std::uint64_t tick) const;
    std::uint64_t ticks_at(Steady::time_point t) const;

private:
    Steady::time_point start_;
};

}  // namespace machine

#endif
