// What the host's rooms share: the frames as the tick reads show them and the
// colours a monitor shows for the DAC's.
#include "host/base/base.h"

#include <gtest/gtest.h>

namespace {

TEST(FrameTracker, FollowsTheFramesTickReads) {
    using Event = host::FrameTracker::Event;
    host::FrameTracker tracker;
    const struct {
        std::uint32_t tick;
        Event event;
        std::uint64_t frame;
    } reads[] = {
        {5, Event::begins, 1},        {5, Event::none, 1},      {5, Event::none, 1},
        {6, Event::presented, 1},     {6, Event::begins, 2},    {9, Event::presented, 2},  // the count ran on
        {0x1800AF, Event::begins, 3}, {0, Event::presented, 3},                            // midnight
        {0, Event::begins, 4},
    };
    for (const auto& r : reads) {
        EXPECT_EQ(tracker.feed(r.tick), r.event) << "tick " << r.tick;
        EXPECT_EQ(tracker.frame(), r.frame);
    }
    EXPECT_TRUE(tracker.waiting());
}

TEST(DisplayedPalette, SixBitsWidenToEight) {
    const struct {
        std::uint8_t six, eight;
    } cases[] = {{0, 0}, {1, 4}, {15, 60}, {16, 65}, {32, 130}, {62, 251}, {63, 255}, {0x40 | 5, 20}};
    for (const auto& c : cases) EXPECT_EQ(machine::expand_dac(c.six), c.eight) << int(c.six);
    machine::DacPalette dac{};
    dac[7] = {63, 32, 1};
    const media::Palette shown = host::displayed_palette(dac);
    EXPECT_EQ(shown[7], (media::Rgb{255, 130, 4}));
    EXPECT_EQ(shown[8], (media::Rgb{0, 0, 0}));
}

}  // namespace
