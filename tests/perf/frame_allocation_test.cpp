// Frames allocate nothing: every global operator new of this test program
// is counted, and frames run after start-up (through the headless session
// with scripted keys, so the controls and the autopilot both fly, and with
// the host's work for each presented frame: trace lines, screenshots) must
// not add to the count. Render_View is checked on its own too, on both of
// its walks (ordinary pitch, and a pitch whose ray arithmetic wraps).
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "program/frame/game.h"
#include "host/session/session.h"
#include "machine/machine.h"
#include "program/render/render.h"
#include "program/render_wide/wide.h"
#include "tests/support/allocation_count.h"
#include "tests/support/bmp.h"
#include "tests/support/flight.h"

namespace {

using testing_support::allocations_during;
using testing_support::TempDir;

// The counter sees what it should: without this the other tests could pass
// with a replacement that never took effect.
TEST(FrameAllocation, CounterSeesAllocations) {
    const long count = allocations_during([] {
        auto* block = new std::vector<int>(100);
        delete block;
        auto* bytes = new (std::nothrow) unsigned char[64];
        delete[] bytes;
    });
    EXPECT_EQ(count, 3);
}

// Hills and a colour map with many colours: the renderer paints runs of
// every length, and the autopilot follows real terrain.
void write_maps(const TempDir& dir) {
    testing_support::write_file(dir / "hills.bmp", testing_support::make_map([](int x, int y) {
                                    return (x * 7 + y * 3) % 160 + ((x / 32 + y / 32) % 2) * 60;
                                }));
    testing_support::write_file(dir / "colors.bmp",
                                testing_support::make_map([](int x, int y) { return (x ^ y) & 255; }));
}

TEST(FrameAllocation, FramesAfterStartUpAllocateNothing) {
    TempDir dir;
    write_maps(dir);
    // Keys in the frames counted below: turns, climbs, speed and pitch, a
    // stop, then long enough idle for the autopilot to take over again.
    testing_support::write_file(dir / "keys.txt", [] {
        const std::string text =
            "5 +left +a\n40 -left -a\n60 +up +pgup\n90 -up -pgup\n120 +right +z +pgdn\n150 -right -z -pgdn\n"
            "200 +space\n201 -space\n220 +down\n230 -down\n";
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }());
    testing_support::ScopedCwd here(dir.path());

    host::SessionOptions options;
    options.frames = 1400;
    options.keys_path = (dir / "keys.txt").string();
    options.trace_path = (dir / "trace.txt").string();
    options.screenshots = {{10, (dir / "ten.png").string()}, {1200, (dir / "late.png").string()}};
    // Counted from the end of frame 1 (start-up behind it) to the end of the
    // last frame but one (the last is followed by the shutdown).
    long during_frames = -1;
    const auto flight = testing_support::fly({(dir / "hills.bmp").string(), (dir / "colors.bmp").string()}, options,
                                             [&](std::uint64_t frame, machine::Pc&) {
                                                 if (frame == 1) testing_support::start_counting_allocations();
                                                 if (frame == 1399)
                                                     during_frames = testing_support::stop_counting_allocations();
                                             });
    EXPECT_EQ(flight.status, 0);
    ASSERT_EQ(flight.frames.size(), 1400u);
    EXPECT_EQ(during_frames, 0);
    int autopilot_changes = 0;
    for (std::size_t i = 1; i < flight.frames.size(); ++i)
        autopilot_changes += flight.frames[i].autopilot != flight.frames[i - 1].autopilot;
    EXPECT_GE(autopilot_changes, 2) << "the keys took the controls and the autopilot took them back";
}

TEST(FrameAllocation, RenderViewAllocatesNothing) {
    std::vector<UCHAR> height(512 * 512), color(512 * 512), frame(320 * 200);
    for (std::size_t i = 0; i < height.size(); ++i) {
        height[i] = UCHAR((i * 2654435761u) >> 24);
        color[i] = UCHAR(i);
    }
    height_map_ptr = height.data();
    color_map_ptr = color.data();
    Build_Tables();
    const long count = allocations_during([&] {
        Render_View(256, 256, 700, 80, 480, frame.data());
        Render_View(10, 500, 1000, -150, 1900, frame.data());
        Render_View(256, 256, 700, 2000000000, 480, frame.data());
        Render_View(-70000, 123456, 300, -2000000000, 0, frame.data());
    });
    EXPECT_EQ(count, 0);
}

}  // namespace
