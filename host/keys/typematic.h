// The keyboard's own key repeat, as a PC keyboard does it by default: while
// the key pressed last is held, its make code is sent again 500 ms after the
// press and then 10.9 times a second. Pressing another key moves the repeat
// to that key; releasing the repeating key stops it.
#ifndef FLYOVER_HOST_KEYS_TYPEMATIC_H
#define FLYOVER_HOST_KEYS_TYPEMATIC_H

#include <chrono>
#include <cstdint>
#include <optional>

namespace host {

inline constexpr std::chrono::milliseconds kTypematicDelay{500};
// 10.9 repeats a second: one every 10/109 s.
inline constexpr std::int64_t kTypematicPeriodNumNs = 10'000'000'000;
inline constexpr std::int64_t kTypematicPeriodDen = 109;

// When repeat n (from 1) falls due, counted from the press.
std::chrono::nanoseconds typematic_repeat_due(std::uint64_t n);
// How many repeats have fallen due after the key has been held this long.
std::uint64_t typematic_repeats(std::chrono::nanoseconds held);

class Typematic {
public:
    using Clock = std::chrono::steady_clock;

    void press(int key, bool repeats, Clock::time_point at);
    void release(int key);

    // 1 when a repeat of key() is due by `now`, else 0. After a stall of the
    // host the missed repeats are skipped, not sent in a burst.
    int take(Clock::time_point now);
    std::optional<Clock::time_point> next_due() const;
    std::optional<int> key() const { return key_; }

private:
    std::optional<int> key_;
    Clock::time_point pressed_{};
    std::uint64_t sent_ = 0;
};

}  // namespace host

#endif
