// Pause and P over the window's clock: the clock stops and goes on, and
// each change ends the clock's wait once.
#include "host/window/pause.h"

#include <gtest/gtest.h>

namespace {

using Steady = std::chrono::steady_clock;

TEST(Pause, TogglesTheClockAndReportsEachChangeOnce) {
    // The wait function given to the clock does nothing, so the test never sleeps.
    host::RealTimeTickClock clock([](Steady::time_point) {});
    host::Pause pause;
    pause.attach(clock);
    const auto t = Steady::now();

    pause.toggle(t);
    EXPECT_TRUE(clock.paused());
    EXPECT_TRUE(pause.paused());
    // Taking a change also clears it, so the second call finds none until the next toggle.
    EXPECT_TRUE(pause.take_change());
    EXPECT_FALSE(pause.take_change());

    pause.toggle(t);
    EXPECT_FALSE(clock.paused());
    EXPECT_TRUE(pause.take_change());
}

TEST(Pause, ResumeWhileRunningChangesNothing) {
    host::RealTimeTickClock clock([](Steady::time_point) {});
    host::Pause pause;
    pause.attach(clock);
    // Unlike toggle, resume acts only on a paused clock, so here it neither pauses nor leaves a
    // change to take.
    pause.resume(Steady::now());
    EXPECT_FALSE(clock.paused());
    EXPECT_FALSE(pause.take_change());

    pause.toggle(Steady::now());
    (void)pause.take_change();
    // The pause's own change was taken above, so the one found below can only come from resume.
    pause.resume(Steady::now());
    EXPECT_FALSE(clock.paused());
    EXPECT_TRUE(pause.take_change());
}

TEST(Pause, WithoutAClockThereIsNothingToPause) {
    host::Pause pause;
    // No clock was attached, so toggle must leave both the state and the change unset.
    pause.toggle(Steady::now());
    EXPECT_FALSE(pause.paused());
    EXPECT_FALSE(pause.take_change());
}

}  // namespace
