// The tick time bases: virtual time and the wall clock's tick arithmetic.
#include "machine/clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono;
using machine::RealClock;

TEST(VirtualClockTest, IdlingJumpsToTheTickAndNeverBack) {
    machine::VirtualClock clock;
    EXPECT_EQ(clock.now(), 0u);
    clock.idle_until(3);
    EXPECT_EQ(clock.now(), 3u);
    // A target already in the past leaves the clock at 3, and the advance that follows counts on
    // from there to 5.
    clock.idle_until(1);
    EXPECT_EQ(clock.now(), 3u);
    clock.advance(2);
    EXPECT_EQ(clock.now(), 5u);
}

// A tick lasts 65536 / 1193182 s = 54,925,401.2 ns.
TEST(RealClockTest, TheFirstTickFallsDueAfterOneTickPeriod) {
    const RealClock clock;
    EXPECT_EQ(clock.due(1) - clock.due(0), nanoseconds(54'925'402));
    // The rounding up is applied to the whole product. Eighteen times the rounded period would be
    // 988,657,236 ns, 15 ns late, and the error would grow with the tick number.
    EXPECT_EQ(clock.due(18) - clock.due(0), nanoseconds(988'657'221));  // ceil(18 x period)
}

TEST(RealClockTest, DueIsTheFirstInstantOfEachTick) {
    const RealClock clock;
    // The largest value guards the arithmetic: 1,000,000,000 x 65536 x 10^9 does not fit in 64
    // bits.
    for (std::uint64_t tick : {1ull, 2ull, 17ull, 18ull, 1000ull, 0x1800B0ull, 1'000'000'000ull}) {
        SCOPED_TRACE(tick);
        const auto at = clock.due(tick);
        EXPECT_EQ(clock.ticks_at(at), tick);
        // One nanosecond earlier must still belong to the previous tick, so due and ticks_at have
        // to round in matching directions.
        EXPECT_EQ(clock.ticks_at(at - nanoseconds(1)), tick - 1);
    }
}

TEST(RealClockTest, NoTicksBeforeTheStart) {
    const RealClock clock;
    EXPECT_EQ(clock.ticks_at(clock.due(0)), 0u);
    EXPECT_EQ(clock.ticks_at(clock.due(0) - hours(1)), 0u);
}

TEST(RealClockTest, ADayHasItsTicks) {
    const RealClock clock;
    // 24 h x 1193182 / 65536 = 1,573,042.6 ticks.
    EXPECT_EQ(clock.ticks_at(clock.due(0) + hours(24)), 1'573'042u);
}

}  // namespace
