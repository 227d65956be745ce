// When a recording of the smooth view takes its pictures (at its own rate,
// on the frames' clock, each between the two frames around it), and the
// palette colours a GIF of it maps them to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/record/gif_recorder.h"
#include "host/record/smooth_pictures.h"

namespace {

using host::PictureTimes;

constexpr double kTick = double(machine::kPitCountsPerTick) / double(machine::kPitHz);

struct Due {
    std::uint64_t index;
    double t;
    std::uint64_t frame;  // from 1, the frame that brought it
};

// Frames presented one tick apart from tick `start`, as a headless run
// presents them.
std::vector<Due> pictures_of(std::uint64_t frames, std::uint32_t start, PictureTimes& times) {
    std::vector<Due> due;
    for (std::uint64_t n = 1; n <= frames; ++n) {
        const auto tick = static_cast<std::uint32_t>((start + n - 1) % machine::kTicksPerDay);
        times.frame(tick, [&](std::uint64_t k, double t) { due.push_back({k, t, n}); });
    }
    return due;
}

struct PaceCase {
    int rate;
    std::uint64_t frames;
    std::uint32_t start;  // a day's last ticks: the clock passes midnight
};

class PictureTimesTest : public ::testing::TestWithParam<PaceCase> {};

// Picture k shows the moment k / rate s after the first frame: between the
// frames presented before and at it, at the fraction of the way it lies.
TEST_P(PictureTimesTest, EachPictureIsTheMomentBetweenTheFramesAroundIt) {
    const PaceCase c = GetParam();
    PictureTimes times(c.rate);
    const auto due = pictures_of(c.frames, c.start, times);
    const double last_frame = double(c.frames - 1) * kTick;
    ASSERT_EQ(due.size(), std::size_t(std::floor(last_frame * c.rate + 1e-9)) + 1);
    EXPECT_EQ(times.pictures(), due.size());
    for (std::size_t k = 0; k < due.size(); ++k) {
        ASSERT_EQ(due[k].index, k);
        const double at = double(k) / c.rate;
        if (k == 0) {
            EXPECT_EQ(due[k].frame, 1u);
            EXPECT_EQ(due[k].t, 1.0);
            continue;
        }
        // Brought by the first frame at or after its moment ...
        const double frame_at = double(due[k].frame - 1) * kTick;
        ASSERT_LE(at, frame_at + 1e-9) << k;
        ASSERT_GT(at, frame_at - kTick + 1e-9) << k;
        // ... at the fraction of the way from the frame before.
        EXPECT_NEAR(due[k].t, (at - (frame_at - kTick)) / kTick, 1e-9) << k;
        EXPECT_GT(due[k].t, 0.0);
        EXPECT_LE(due[k].t, 1.0);
    }
    // The last frame shows for one tick, as in a clip of the frames (and
    // the last picture for its own time at least).
    EXPECT_EQ(times.end(), std::max(std::uint64_t(std::lround((last_frame + kTick) * c.rate)), due.size()));
}

INSTANTIATE_TEST_SUITE_P(Rates, PictureTimesTest,
                         ::testing::Values(PaceCase{60, 91, 0}, PaceCase{144, 40, 0}, PaceCase{50, 73, 100},
                                           PaceCase{18, 55, 0},  // fewer pictures than frames: some bring none
                                           PaceCase{1, 60, 0}, PaceCase{60, 30, 0x1800AF - 10}),
                         [](const auto& info) {
                             return "rate_" + std::to_string(info.param.rate) +
                                    (info.param.start > 1000 ? "_past_midnight" : "");
                         });

TEST(PictureTimes, AFrameLateByTicksSpreadsItsPicturesOverTheGap) {
    // A window's frame can come two ticks after the one before.
    PictureTimes times(60);
    std::vector<double> ts;
    times.frame(1000, [&](std::uint64_t, double t) { ts.push_back(t); });
    times.frame(1002, [&](std::uint64_t, double t) { ts.push_back(t); });
    ASSERT_EQ(ts.size(), 1u + 6u);  // 2 ticks at 60 a second: 6.59 pictures
    for (std::size_t i = 2; i < ts.size(); ++i) EXPECT_NEAR(ts[i] - ts[i - 1], 18.2065 / 60 / 2, 1e-4);
    EXPECT_EQ(times.end(), 10u);  // 3 ticks: 9.89 pictures
}

TEST(PictureTimes, ARecordingWithoutFramesEndsAtNone) { EXPECT_EQ(PictureTimes(60).end(), 0u); }

// A mixed colour takes the nearest palette colour; the palette's own
// colours keep theirs, wherever they lie among the 6-bit colours.
TEST(NearestColours, PaletteColoursStayAndMixesTakeTheNearest) {
    media::Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const auto level = [&](unsigned shift) {
            return machine::expand_dac(static_cast<std::uint8_t>((i * 7 + shift * 13) & 0x3f));
        };
        palette[i] = {level(0), level(1), level(2)};
    }
    palette[0] = {0, 0, 0};
    palette[1] = {252, 252, 252};
    const auto argb = [](media::Rgb c) {
        return 0xff000000u | std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
    };
    host::NearestColours nearest;
    nearest.use(palette);
    for (std::size_t i = 0; i < palette.size(); ++i) EXPECT_EQ(palette[nearest(argb(palette[i]))], palette[i]) << i;
    EXPECT_EQ(nearest(0xff020301u), 0);  // nearly black
    EXPECT_EQ(nearest(0xfff8fbfeu), 1);  // nearly white
    // Another palette is looked up afresh.
    media::Palette other = palette;
    std::swap(other[0], other[1]);
    nearest.use(other);
    EXPECT_EQ(nearest(0xff020301u), 1);
}

}  // namespace
