// Clips of the smooth view from the real program, read back through
// libavcodec: the size asked for, a picture every 1/rate s on the frames'
// clock, each drawn between two frames (no picture repeated while the view
// moves), the first the screenshot of the first frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "tests/support/files.h"
#include "tests/support/png.h"
#include "tests/support/process.h"
#include "tests/support/video_decode.h"

namespace {

using testing_support::TempDir;
using testing_support::VideoFrame;

constexpr double kTick = double(machine::kPitCountsPerTick) / double(machine::kPitHz);

testing_support::Ran flyover(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), testing_support::flyover_binary());
    return testing_support::run(args, dir.path());
}

// Page Up held from the first frame: the view tilts a row of the program's
// picture a frame or more, 4.8 of these pixels, over two seconds of every
// picture at 60 a second (1.5 pixels from one to the next at least).
TEST(SmoothClip, APictureEverySixtiethOfASecondEachBetweenTwoFrames) {
    constexpr int kFrames = 40, kRate = 60;
    const double last_frame = (kFrames - 1) * kTick;
    const auto pictures = std::size_t(std::floor(last_frame * kRate)) + 1;  // 129: k / 60 up to the last frame
    const double end = std::round((last_frame + kTick) * kRate) / kRate;    // the last frame shows for a tick
    for (const char* clip : {"s.mp4", "s.mkv"}) {
        SCOPED_TRACE(clip);
        const TempDir dir;
        testing_support::write_file(dir / "up.keys", {'1', ' ', '+', 'p', 'g', 'u', 'p', '\n'});
        const auto ran = flyover(dir, {"--headless", "--frames", std::to_string(kFrames), "--keys", "up.keys", "--view",
                                       "smooth", "--view-size", "1280x960", "--view-rate", std::to_string(kRate),
                                       "--record", clip, "--screenshot", "1:first.png"});
        ASSERT_EQ(ran.status, 0) << ran.err;
        std::vector<std::uint8_t> previous;
        std::size_t repeated = 0;
        std::vector<std::uint8_t> first;
        const auto video = testing_support::decode_video(dir / clip, [&](const VideoFrame& frame) {
            if (frame.index == 0) first = frame.rgb;
            if (!previous.empty() && frame.rgb == previous && frame.index + 1 < pictures) ++repeated;
            previous = frame.rgb;
        });
        ASSERT_EQ(video.error, "");
        EXPECT_EQ(video.width, 1280);
        EXPECT_EQ(video.height, 960);
        // Every picture, and the last once more at the end, where players stop.
        ASSERT_EQ(video.frames, pictures + 1);
        for (std::size_t k = 0; k < pictures; ++k) ASSERT_NEAR(video.times[k], double(k) / kRate, 0.0015) << k;
        EXPECT_NEAR(video.end, end, 0.0015);
        EXPECT_EQ(repeated, 0u);
        // Lossless, the first picture is the first frame's screenshot.
        if (std::string(clip) == "s.mkv") {
            const auto shot = testing_support::read_png_colours(dir / "first.png");
            ASSERT_TRUE(shot);
            std::vector<std::uint8_t> rgb;
            for (const auto& c : shot->pixels) rgb.insert(rgb.end(), {c.red, c.green, c.blue});
            EXPECT_TRUE(rgb == first) << "the clip's first picture is not the first frame's";
        }
    }
}

TEST(SmoothClip, AClipsSidesAreEven) {
    const TempDir dir;
    const auto ran = flyover(dir, {"--headless", "--view", "smooth", "--view-size", "641x360", "--record", "a.mp4"});
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(testing_support::lines_of(ran.err).at(0),
              "flyover: --view-size 641x360: a clip's width and height must be even");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.mp4"));
}

}  // namespace
