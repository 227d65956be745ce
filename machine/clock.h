// Time bases for the emulated timer: the PIT's 1193182 / 65536 Hz tick.
#ifndef FLYOVER_MACHINE_CLOCK_H
#define FLYOVER_MACHINE_CLOCK_H

#include <chrono>
#include <cstdint>

namespace machine {

// The timer chip counts at kPitHz and the BIOS ticks once every
// kPitCountsPerTick counts: about 18.2 ticks a second.
inline constexpr std::uint64_t kPitHz = 1193182;
inline constexpr std::uint64_t kPitCountsPerTick = 65536;
inline constexpr double kTickHz = double(kPitHz) / double(kPitCountsPerTick);

// Whole ticks in `ns` nanoseconds, exactly in integers.
inline std::uint64_t ticks_in_nanoseconds(std::uint64_t ns) {
    const unsigned __int128 counts = static_cast<unsigned __int128>(ns) * kPitHz;
    return static_cast<std::uint64_t>(counts / (kPitCountsPerTick * 1000000000ull));
}
// The first nanosecond at which ticks_in_nanoseconds reaches `tick`.
inline std::uint64_t nanoseconds_to_tick(std::uint64_t tick) {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(tick) * (kPitCountsPerTick * 1000000000ull);
    return static_cast<std::uint64_t>((scaled + kPitHz - 1) / kPitHz);
}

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
    void idle_until(std::uint64_t tick) override {
        if (tick > ticks_) ticks_ = tick;
    }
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
