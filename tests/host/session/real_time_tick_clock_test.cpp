#include "host/session/real_time_tick_clock.h"

#include <gtest/gtest.h>
#include <vector>

#include "machine/machine.h"

namespace {

using namespace std::chrono_literals;

TEST(RealTimeTickClock, TicksSinceMidnightCountTheBiosRate) {
    EXPECT_EQ(host::ticks_since_midnight(0s), 0u);
    EXPECT_EQ(host::ticks_since_midnight(1s), 18u);
    EXPECT_EQ(host::ticks_since_midnight(1h), 65543u);
    EXPECT_EQ(host::ticks_since_midnight(86399s), 1573024u);
    // The BIOS day is 0x1800B0 ticks, a little short of 24 hours: the last
    // moments of the day count from 0 again.
    EXPECT_EQ(host::ticks_since_midnight(24h - 1ns), 2u);
    EXPECT_LT(host::ticks_since_local_midnight(), machine::kTicksPerDay);
}

// The machine's idle call hands the wait to the front-end, with the moment
// the awaited tick falls due on this clock.
TEST(RealTimeTickClock, IdleHandsTheWaitToTheFrontEndUntilTheTickIsDue) {
    std::vector<machine::RealClock::Steady::time_point> waits;
    host::RealTimeTickClock clock([&](machine::RealClock::Steady::time_point due) { waits.push_back(due); });
    clock.idle_until(7);
    clock.idle_until(8);
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(waits[0], clock.due(7));
    EXPECT_EQ(waits[1], clock.due(8));
    EXPECT_EQ(clock.ticks_at(waits[0]), 7u);
    EXPECT_EQ(clock.ticks_at(waits[0] - 1ns), 6u);
}

// A pause stops the count where it stands and moves every later tick on
// by as long as it lasted; while paused no tick falls due.
TEST(RealTimeTickClock, APauseStopsTheCountAndMovesTheTicksOn) {
    using Steady = machine::RealClock::Steady;
    std::vector<Steady::time_point> waits;
    host::RealTimeTickClock clock([&](Steady::time_point due) { waits.push_back(due); });
    const auto at = clock.due(10);
    clock.pause(at);
    EXPECT_TRUE(clock.paused());
    EXPECT_EQ(clock.now(), 10u);
    clock.idle_until(11);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits.back(), Steady::time_point::max());
    clock.resume(at + 5s);
    EXPECT_FALSE(clock.paused());
    clock.idle_until(11);
    EXPECT_EQ(waits.back(), clock.due(11) + 5s);
    clock.pause(at + 6s);
    clock.resume(at + 8s);
    clock.idle_until(12);
    EXPECT_EQ(waits.back(), clock.due(12) + 7s);
}

}  // namespace
