/*
 * Checks the repeat of a held key at two levels: the arithmetic between a repeat's number and its
 * due time, and the `Typematic` object that follows one key and hands out its repeats. Time is
 * passed in as an argument, so nothing here sleeps or reads a clock, and a nanosecond either side
 * of a due time can be tested exactly.
 */
#include "host/keys/typematic.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using host::Typematic;
using host::typematic_repeat_due;
using host::typematic_repeats;

TEST(TypematicTiming, FirstRepeatAfterHalfASecondThenTenPointNineASecond) {
    EXPECT_EQ(typematic_repeat_due(1), 500ms);
    // One period is 1 s / 10.9 = 91,743,119.27 ns, cut to whole nanoseconds.
    EXPECT_EQ(typematic_repeat_due(2), 500ms + std::chrono::nanoseconds(91'743'119));
    EXPECT_EQ(typematic_repeats(0ms), 0u);
    EXPECT_EQ(typematic_repeats(499'999'999ns), 0u);
    EXPECT_EQ(typematic_repeats(500ms), 1u);
    // 1 + 10.9 in the following second; 1 + 109 in the following ten.
    EXPECT_EQ(typematic_repeats(1500ms), 11u);
    EXPECT_EQ(typematic_repeats(10500ms), 110u);
    // 109 periods fill ten seconds exactly, so one nanosecond less loses the last repeat: 1 + 108.
    EXPECT_EQ(typematic_repeats(10500ms - 1ns), 109u);
}

// Due times are rounded to nanoseconds, and a rounding that differed between the two functions
// would lose or double a repeat. 40,000 repeats at 10.9 a second last about 3,670 s.
TEST(TypematicTiming, CountAndDueTimeAgreeForAnHourOfRepeats) {
    for (std::uint64_t n = 1; n <= 40'000; ++n) {
        const auto due = typematic_repeat_due(n);
        ASSERT_EQ(typematic_repeats(due), n) << n;
        ASSERT_EQ(typematic_repeats(due - 1ns), n - 1) << n;
        ASSERT_LT(due, typematic_repeat_due(n + 1));
    }
}

class TypematicKeys : public ::testing::Test {
protected:
    Typematic::Clock::time_point at(std::chrono::nanoseconds t) const { return start + t; }
    // Away from the clock's zero, so that a due time counted from zero instead of from the press
    // shows up.
    const Typematic::Clock::time_point start = Typematic::Clock::time_point{} + 1000s;
    Typematic typematic;
};

TEST_F(TypematicKeys, AHeldKeyRepeatsOnceAtEachDueTime) {
    typematic.press(75, true, start);
    EXPECT_EQ(typematic.next_due(), at(500ms));
    EXPECT_EQ(typematic.take(at(499ms)), 0);
    EXPECT_EQ(typematic.take(at(500ms)), 1);
    EXPECT_EQ(typematic.take(at(501ms)), 0);
    EXPECT_EQ(typematic.next_due(), at(typematic_repeat_due(2)));
    EXPECT_EQ(typematic.take(at(typematic_repeat_due(2))), 1);
    EXPECT_EQ(typematic.key(), 75);
}

TEST_F(TypematicKeys, ReleasingTheKeyStopsIt) {
    typematic.press(75, true, start);
    typematic.release(75);
    EXPECT_EQ(typematic.take(at(2s)), 0);
    EXPECT_FALSE(typematic.next_due());
}

TEST_F(TypematicKeys, TheKeyPressedLastRepeatsAlone) {
    typematic.press(75, true, start);
    typematic.press(30, true, at(300ms));
    EXPECT_EQ(typematic.key(), 30);
    EXPECT_EQ(typematic.take(at(600ms)), 0);  // 75's time has passed, 30's not yet
    EXPECT_EQ(typematic.take(at(800ms)), 1);
    typematic.release(75);  // an older key held no longer: 30 goes on
    EXPECT_EQ(typematic.key(), 30);
    typematic.release(30);  // and once it is let go, 75 does not take over
    EXPECT_FALSE(typematic.key());
}

TEST_F(TypematicKeys, AKeyThatDoesNotRepeatStopsTheRepeat) {
    typematic.press(75, true, start);
    typematic.press(0x45, false, at(100ms));
    EXPECT_FALSE(typematic.key());
    EXPECT_EQ(typematic.take(at(2s)), 0);
}

// At 3 s, 28 repeats have come due (the first, then 27 whole periods in 2.5 s), yet one is handed
// out and the rest are dropped rather than sent in a burst.
TEST_F(TypematicKeys, AStalledHostSkipsTheMissedRepeats) {
    typematic.press(75, true, start);
    EXPECT_EQ(typematic.take(at(3s)), 1);
    EXPECT_EQ(typematic.take(at(3s)), 0);
    EXPECT_GT(*typematic.next_due(), at(3s));
}

}  // namespace
