// Frames allocate nothing: every global operator new of this test program
// is counted, and frames run after start-up (through the headless session
// with scripted keys, so the controls and the autopilot both fly) must not
// add to the count. Render_Terrain is checked on its own too, on both of its
// walks (ordinary pitch, and a pitch whose ray arithmetic wraps).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "frame/game.h"
#include "host/session.h"
#include "machine/machine.h"
#include "render/render.h"
#include "tests/support/bmp.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size, std::size_t alignment = 0) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    if (alignment > alignof(std::max_align_t))
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    return std::malloc(size);
}

void* allocate_or_throw(std::size_t size, std::size_t alignment = 0) {
    if (void* p = allocate(size, alignment)) return p;
    throw std::bad_alloc();
}

// Allocations made while `body` runs.
template <typename F>
long allocations_during(F body) {
    const long before = allocations.load();
    counting = true;
    body();
    counting = false;
    return allocations.load() - before;
}

}  // namespace

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate_or_throw(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_or_throw(size, std::size_t(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate(size, std::size_t(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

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

    machine::Pc& pc = machine::the_pc();
    pc.reset();
    host::SessionOptions options;  // no trace, no screenshots
    options.keys_path = (dir / "keys.txt").string();
    std::string error;
    auto session = host::Session::open(options, pc, error);
    ASSERT_TRUE(session) << error;
    pc.set_observer(session.get());

    std::string height = (dir / "hills.bmp").string(), color = (dir / "colors.bmp").string();
    char program[] = "flyover";
    char* argv[] = {program, height.data(), color.data(), nullptr};
    Program_Reset_State();
    command_line = argv;
    command_parms = 3;
    Game_Init();
    ASSERT_TRUE(height_map_ptr && color_map_ptr && double_buffer);

    int autopilot_changes = 0;
    const long count = allocations_during([&] {
        int last_autopilot = autopilot_on;
        for (int frame = 0; frame < 1400 && game_state; ++frame) {
            Game_Main();
            autopilot_changes += autopilot_on != last_autopilot;
            last_autopilot = autopilot_on;
        }
    });
    EXPECT_EQ(count, 0);
    EXPECT_EQ(session->frames_presented(), 1400u);
    EXPECT_GE(autopilot_changes, 2) << "the keys took the controls and the autopilot took them back";

    Game_Shutdown();
    pc.set_observer(nullptr);
    EXPECT_TRUE(session->finish(error)) << error;
}

TEST(FrameAllocation, RenderTerrainAllocatesNothing) {
    std::vector<UCHAR> height(512 * 512), color(512 * 512), frame(320 * 200);
    for (std::size_t i = 0; i < height.size(); ++i) {
        height[i] = UCHAR((i * 2654435761u) >> 24);
        color[i] = UCHAR(i);
    }
    height_map_ptr = height.data();
    color_map_ptr = color.data();
    Build_Tables();
    const long count = allocations_during([&] {
        Render_Terrain(256, 256, 700, 80, 480, frame.data());
        Render_Terrain(10, 500, 1000, -150, 1900, frame.data());
        Render_Terrain(256, 256, 700, 2000000000, 480, frame.data());
        Render_Terrain(-70000, 123456, 300, -2000000000, 0, frame.data());
    });
    EXPECT_EQ(count, 0);
}

}  // namespace
