// The smooth view's pacing in the clock's wait, on simulated time: a
// picture for every refresh, none begun that would end after the tick, and
// the refresh a present waited for taken as the display's.
#include "host/window/refresh_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;
using host::RefreshPacing;

constexpr Steady::duration kTick = 54'925'494ns;  // the PC's tick, 65536 / 1193182 s

struct Case {
    const char* name;
    Steady::duration refresh;  // the display's period
    Steady::duration cost;     // drawing and handing over a picture
    Steady::duration frame;    // the program's frame, from its tick back to the wait
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PacingOverTicks : public ::testing::TestWithParam<Case> {};

// The window's wait over 500 ticks: it draws whenever the pacing says, and
// returns exactly at each tick; the program's frame follows. Every refresh
// gets a picture ready by its moment, and no picture is begun that would
// keep the wait past its tick.
TEST_P(PacingOverTicks, EveryRefreshGetsAPictureAndNoWaitEndsLate) {
    const Case c = GetParam();
    RefreshPacing pacing;
    pacing.set_period(c.refresh);
    const Steady::time_point origin = Steady::time_point{} + 10s;
    pacing.presented(origin, std::nullopt, c.cost);  // a first picture, and the cost known

    Steady::time_point now = origin, due = origin + kTick;
    std::vector<Steady::time_point> refreshes;
    for (int tick = 0; tick < 500; ++tick) {
        while (now < due) {
            if (const auto refresh = pacing.take(now, due)) {
                ASSERT_LE(now + c.cost + RefreshPacing::kPresent, due) << "tick " << tick;
                now += c.cost;
                ASSERT_LE(now, *refresh) << "a picture not ready for its refresh, tick " << tick;
                pacing.presented(*refresh, std::nullopt, c.cost);
                refreshes.push_back(*refresh);
                continue;
            }
            now = std::max(now, std::min(due, pacing.plan(now, due).start));
        }
        now = due + c.frame;
        due += kTick;
    }
    ASSERT_FALSE(refreshes.empty());
    for (std::size_t i = 0; i < refreshes.size(); ++i)
        ASSERT_EQ(refreshes[i] - origin, c.refresh * std::int64_t(i + 1)) << "picture " << i;
    EXPECT_GE(std::int64_t(refreshes.size()), (500 * kTick) / c.refresh - 1);
}

INSTANTIATE_TEST_SUITE_P(Displays, PacingOverTicks,
                         ::testing::Values(Case{"60Hz", 16'666'667ns, 1ms, 300us},
                                           Case{"60Hz_slow_draw", 16'666'667ns, 4ms, 1500us},
                                           Case{"120Hz", 8'333'333ns, 1ms, 300us}, Case{"144Hz", 6'944'444ns, 2ms, 1ms},
                                           Case{"59Hz", 16'949'153ns, 500us, 100us}),
                         [](const auto& info) { return std::string(info.param.name); });

// Woken late by up to 3 ms (a loaded machine): pictures come late or
// are let go, but none keeps the wait past its tick.
TEST(RefreshPacing, ALateWakeNeverKeepsTheWaitPastTheTick) {
    RefreshPacing pacing;
    pacing.set_period(16'666'667ns);
    const Steady::time_point origin = Steady::time_point{} + 10s;
    const auto cost = 1ms;
    pacing.presented(origin, std::nullopt, cost);
    Steady::time_point now = origin, due = origin + kTick;
    unsigned jitter = 12345;
    int drawn = 0;
    for (int tick = 0; tick < 500; ++tick) {
        while (now < due) {
            if (const auto refresh = pacing.take(now, due)) {
                ASSERT_LE(now + cost + RefreshPacing::kPresent, due) << "tick " << tick;
                now += cost;
                pacing.presented(*refresh, std::nullopt, cost);
                ++drawn;
                continue;
            }
            jitter = jitter * 1103515245 + 12345;
            const auto late = std::chrono::microseconds((jitter >> 16) % 3000);
            now = std::max(now, std::min(due, pacing.plan(now, due).start + late));
        }
        now = due + 300us;
        due += kTick;
    }
    EXPECT_GT(drawn, 1000) << "of 1647 refreshes";
}

TEST(RefreshPacing, APictureIsBegunItsLeadBeforeItsRefresh) {
    RefreshPacing pacing;
    pacing.set_period(16ms);
    const Steady::time_point origin = Steady::time_point{} + 10s;
    pacing.presented(origin, std::nullopt, 1ms);
    const auto plan = pacing.plan(origin, Steady::time_point::max());
    EXPECT_EQ(plan.refresh, origin + 16ms);
    EXPECT_EQ(plan.start, origin + 16ms - 1ms - RefreshPacing::kMargin);
    EXPECT_FALSE(pacing.take(plan.start - 1us, Steady::time_point::max()));
    EXPECT_EQ(pacing.take(plan.start, Steady::time_point::max()), origin + 16ms);
}

// Paused, no tick is due: pictures go on being planned, and nothing overflows.
TEST(RefreshPacing, WithNoTickDueThePlanGoesOn) {
    RefreshPacing pacing;
    pacing.set_period(10ms);
    const Steady::time_point origin = Steady::time_point{} + 10s;
    pacing.presented(origin, std::nullopt, 1ms);
    const auto plan = pacing.plan(origin + 35ms, Steady::time_point::max());
    EXPECT_EQ(plan.refresh, origin + 40ms);
    EXPECT_EQ(pacing.take(origin + 39ms, Steady::time_point::max()), origin + 40ms);
}

// A wake late past its picture's start still draws for that refresh; one
// that passed entirely is not drawn for.
TEST(RefreshPacing, ALateWakeDrawsForTheRefreshStillToCome) {
    RefreshPacing pacing;
    pacing.set_period(16ms);
    const Steady::time_point origin = Steady::time_point{} + 10s;
    pacing.presented(origin, std::nullopt, 2ms);
    const auto far = Steady::time_point::max();
    EXPECT_EQ(pacing.take(origin + 15500us, far), origin + 16ms);
    EXPECT_EQ(pacing.plan(origin + 17ms, far).refresh, origin + 32ms) << "the refresh at 16 ms is gone";
}

// Where a present waits for the display's refresh, the moment it returns is
// the refresh, and the next is planned one period after it; a present that
// does not wait keeps the pictures' own time, however long it took.
TEST(RefreshPacing, OnlyAPresentThatWaitedForTheRefreshSetsThePhase) {
    RefreshPacing pacing;
    pacing.set_period(16ms);
    const Steady::time_point origin = Steady::time_point{} + 10s;
    pacing.presented(origin, origin + 3ms, 1ms);
    EXPECT_EQ(pacing.plan(origin + 4ms, Steady::time_point::max()).refresh, origin + 19ms);
    pacing.presented(origin + 19ms, std::nullopt, 1ms);
    EXPECT_EQ(pacing.plan(origin + 24ms, Steady::time_point::max()).refresh, origin + 35ms);
}

// The cost a picture is begun ahead by follows the slowest of late, and
// lets a slow one go again over time.
TEST(RefreshPacing, TheCostFollowsTheSlowestOfLate) {
    RefreshPacing pacing;
    const Steady::time_point origin = Steady::time_point{} + 10s;
    pacing.presented(origin, std::nullopt, 8ms);
    pacing.presented(origin, std::nullopt, 1ms);
    EXPECT_GE(pacing.cost(), 7ms);
    for (int i = 0; i < 60; ++i) pacing.presented(origin, std::nullopt, 1ms);
    EXPECT_LT(pacing.cost(), 1100us);
    pacing.presented(origin, std::nullopt, std::nullopt);
    EXPECT_LT(pacing.cost(), 1100us);
}

// A picture slower than half a period is begun half a period ahead: shown
// late, not a refresh early.
TEST(RefreshPacing, ASlowPictureIsBegunHalfAPeriodAheadAtMost) {
    RefreshPacing pacing;
    pacing.set_period(16ms);
    const Steady::time_point origin = Steady::time_point{} + 10s;
    pacing.presented(origin, std::nullopt, 30ms);
    EXPECT_EQ(pacing.plan(origin, Steady::time_point::max()).start, origin + 8ms - RefreshPacing::kMargin);
}

}  // namespace
