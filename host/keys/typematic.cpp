/*
 * Computes key repeats as whole nanoseconds counted from the press, so rounding never adds up.
 * press() starts the count, take() reports a repeat that has come due, and next_due() tells when
 * the next one will.
 */
#include "host/keys/typematic.h"

namespace host {

std::chrono::nanoseconds typematic_repeat_due(std::uint64_t n) {
    if (n == 0) return std::chrono::nanoseconds{0};
    const auto steps = static_cast<std::int64_t>(n - 1);
    return kTypematicDelay + std::chrono::nanoseconds{steps * kTypematicPeriodNumNs / kTypematicPeriodDen};
}

std::uint64_t typematic_repeats(std::chrono::nanoseconds held) {
    if (held < kTypematicDelay) return 0;
    // Held for 591,743,119 ns, after is 91,743,119; times 109 that is 9,999,999,971, so the
    // division gives 0 and n starts at 1, and the loop then raises it to 2.
    const std::int64_t after = (held - kTypematicDelay).count();
    // The largest n with typematic_repeat_due(n) <= held; the due times
    // round down, so count the step that rounding brings in reach.
    std::uint64_t n = static_cast<std::uint64_t>(after * kTypematicPeriodDen / kTypematicPeriodNumNs) + 1;
    while (typematic_repeat_due(n + 1) <= held) ++n;
    return n;
}

void Typematic::press(int key, bool repeats, Clock::time_point at) {
    if (!repeats) {
        key_.reset();
        return;
    }
    key_ = key;
    pressed_ = at;
    sent_ = 0;
}

void Typematic::release(int key) {
    if (key_ == key) key_.reset();
}

int Typematic::take(Clock::time_point now) {
    if (!key_ || now < pressed_) return 0;
    const std::uint64_t due = typematic_repeats(now - pressed_);
    if (due <= sent_) return 0;
    sent_ = due;
    return 1;
}

std::optional<Typematic::Clock::time_point> Typematic::next_due() const {
    if (!key_) return std::nullopt;
    return pressed_ + std::chrono::duration_cast<Clock::duration>(typematic_repeat_due(sent_ + 1));
}

}  // namespace host
