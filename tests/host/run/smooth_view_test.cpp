// The smooth view in a headless run: it only reads, so the golden flight's
// trace and log are the same with it drawing screenshots and a recording;
// its screenshots are true-colour pictures of the size asked for; a GIF of
// it keeps the pictures' pace.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "machine/clock.h"
#include "tests/media/gif_decode.h"
#include "tests/support/files.h"
#include "tests/support/png.h"
#include "tests/support/process.h"

namespace {

using testing_support::read_file;
using testing_support::TempDir;

constexpr double kTicksPerSecond = double(machine::kPitHz) / double(machine::kPitCountsPerTick);

testing_support::Ran flyover(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), testing_support::flyover_binary());
    return testing_support::run(args, dir.path());
}

TEST(SmoothView, TheGoldenFlightIsTheSameWithItDrawing) {
    const std::string keys = FLYOVER_GOLDEN_DIR "/flight.keys";
    const std::string golden = read_file(FLYOVER_GOLDEN_DIR "/flight.trace");
    ASSERT_FALSE(golden.empty());
    const TempDir exact, smooth;  // no map files: the built-in terrain
    ASSERT_EQ(flyover(exact, {"--headless", "--keys", keys, "--trace", "t.txt"}).status, 0);
    const auto ran =
        flyover(smooth, {"--headless", "--keys", keys, "--trace", "t.txt", "--view", "smooth", "--view-size", "320x200",
                         "--view-rate", "10", "--record", "s.gif", "--screenshot", "600:s.png"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string parts = testing_support::where_lines_part(read_file(smooth / "t.txt"), golden);
    if (!parts.empty()) ADD_FAILURE() << "the trace parts from flight.trace at " << parts;
    EXPECT_EQ(read_file(smooth / "ERRORS.TXT"), read_file(exact / "ERRORS.TXT"));

    // Ten pictures a second over the flight's frames, one tick each.
    const auto gif = testing_support::decode_gif((smooth / "s.gif").string());
    ASSERT_EQ(gif.error, "");
    EXPECT_EQ(gif.width, 320);
    EXPECT_EQ(gif.height, 200);
    const auto frames = double(testing_support::lines_of(golden).size() - 1);
    EXPECT_EQ(gif.total_delay, 10 * std::uint64_t(std::lround(frames * 10 / kTicksPerSecond)));
    for (const auto& image : gif.images) ASSERT_EQ(image.delay % 10, 0);
    const auto shot = testing_support::read_png_colours(smooth / "s.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 320);
}

// Wider than 4:3, the picture's own size, taller: each as asked, in colour.
TEST(SmoothView, ScreenshotsAreTheSizeAskedAndShowALandscape) {
    for (const char* size : {"1280x720", "320x200", "400x600"}) {
        SCOPED_TRACE(size);
        const TempDir dir;
        const auto ran = flyover(dir, {"--headless", "--frames", "20", "--view", "smooth", "--view-size", size,
                                       "--screenshot", "20:a.png", "--screenshot", "1:b.png"});
        ASSERT_EQ(ran.status, 0) << ran.err;
        int width = 0, height = 0;
        ASSERT_EQ(std::sscanf(size, "%dx%d", &width, &height), 2);
        for (const char* name : {"a.png", "b.png"}) {
            EXPECT_EQ(testing_support::png_size(dir / name), std::make_pair(width, height)) << name;
            EXPECT_FALSE(testing_support::read_indexed_png(dir / name)) << name << ": true colour, not indexed";
            const auto shot = testing_support::read_png_colours(dir / name);
            ASSERT_TRUE(shot) << name;
            std::set<std::uint32_t> colours;
            for (const auto& c : shot->pixels) colours.insert(std::uint32_t{c.red} << 16 | c.green << 8 | c.blue);
            EXPECT_GE(colours.size(), 2u) << name << " is one flat colour";
        }
    }
}

}  // namespace
