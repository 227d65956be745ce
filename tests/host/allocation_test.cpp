// Nothing is allocated while frames run: neither by the program nor by the
// host's work for each presented frame (trace line, screenshot capture).
// Its own test program, since it replaces the global allocation functions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "host/session.h"
#include "machine/machine.h"
#include "tests/support/bmp.h"

namespace {
// Constant-initialised, so the replaced operator new can read it even when called before this
// file's start-up code has run.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// A request for zero bytes becomes one byte, since malloc(0) may return null while operator new
// must return a real pointer or throw.
void* operator new(std::size_t size) {
    if (counting.load()) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, so an array is counted once.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (counting.load()) ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
// Every replaced form of new takes its memory from malloc, so every form of delete must give it
// back with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace testing_support;

TEST(Frames, AllocateNothingWhileTheyRun) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    write_map(dir / "h.bmp", [](int x, int y) { return (x + 2 * y) % 100; });
    write_map(dir / "c.bmp", [](int x, int y) { return (x ^ y) & 255; });
    // The key changes at frames 3, 4 and 8 fall inside the counted stretch, so the handling of
    // keys is measured too.
    const std::string script = "3 +left\n4 -left +up\n8 -up\n";
    write_file(dir / "run.keys", std::vector<std::uint8_t>(script.begin(), script.end()));

    host::SessionOptions options;
    options.frames = 30;
    options.keys_path = (dir / "run.keys").string();
    options.trace_path = (dir / "trace.txt").string();
    // Frames 10 and 20 lie between 1 and 29, so both captures happen while counting is on.
    options.screenshots = {{10, (dir / "ten.png").string()}, {20, (dir / "twenty.png").string()}};
    machine::Pc& pc = machine::the_pc();
    pc.reset();
    std::string error;
    auto session = host::Session::open(options, pc, error);
    ASSERT_TRUE(session) << error;
    // Count from the end of frame 1 (start-up behind us) to the end of frame 29.
    long during_frames = -1;
    // If frame 29 is never presented, during_frames stays at -1 and the final comparison with 0
    // fails.
    session->set_presented_hook([&](std::uint64_t frame) {
        if (frame == 1) {
            allocations = 0;
            counting = true;
        } else if (frame == 29) {
            counting = false;
            during_frames = allocations.load();
        }
    });
    pc.set_observer(session.get());
    EXPECT_EQ(host::run_program({"h.bmp", "c.bmp"}), 0);
    pc.set_observer(nullptr);
    // Turns counting off even when the run ended before frame 29 did so.
    counting = false;
    EXPECT_TRUE(session->finish(error)) << error;
    EXPECT_EQ(session->frames_presented(), 30u);
    EXPECT_EQ(during_frames, 0);
}

}  // namespace
