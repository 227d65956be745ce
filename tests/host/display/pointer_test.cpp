/*
 * Feeds a pointer hider invented times, so nothing here has to wait. Time goes in with the calls,
 * and the answers are whether the pointer is hidden at that moment and when this next changes by
 * itself.
 */
#include "host/display/pointer.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using host::PointerHider;

const PointerHider::Clock::time_point t0 = PointerHider::Clock::time_point{} + 100s;

TEST(PointerHider, InAWindowHidesAfterThreeSecondsWithoutMotionAndMotionShowsIt) {
    PointerHider pointer(t0);
    EXPECT_FALSE(pointer.hidden(t0 + 2999ms));
    EXPECT_EQ(pointer.next_change(t0), t0 + 3s);
    EXPECT_TRUE(pointer.hidden(t0 + 3s));
    EXPECT_EQ(pointer.next_change(t0 + 3s), std::nullopt);
    pointer.moved(t0 + 10s);
    EXPECT_FALSE(pointer.hidden(t0 + 10s));
    EXPECT_TRUE(pointer.hidden(t0 + 13s));
}

TEST(PointerHider, FullscreenHidesAtOnceAndOneSecondAfterMotion) {
    PointerHider pointer(t0);
    pointer.set_fullscreen(true);
    // Starting at t0 earns no second of grace here, though it did begin the three seconds in a
    // window.
    EXPECT_TRUE(pointer.hidden(t0));
    EXPECT_EQ(pointer.next_change(t0), std::nullopt);
    pointer.moved(t0 + 5s);
    EXPECT_FALSE(pointer.hidden(t0 + 5s));
    EXPECT_EQ(pointer.next_change(t0 + 5s), t0 + 6s);
    EXPECT_TRUE(pointer.hidden(t0 + 6s));
    // Back in a window: the window's longer wait counts from the last motion.
    pointer.set_fullscreen(false);
    // Hidden since 6 s, the pointer shows again until 5 s + 3 s.
    EXPECT_FALSE(pointer.hidden(t0 + 7s));
    EXPECT_TRUE(pointer.hidden(t0 + 8s));
}

}  // namespace
