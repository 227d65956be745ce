// Render_Terrain alone, one frame per iteration, from several viewpoints over
// the default terrain and the benchmarks' own hills and plain. Besides the
// time, each case reports the work of its frame (ray steps, painted pixels,
// painting runs, counted by a plain model of the renderer) and the
// time-stamp counter's cycles per frame, per step and per pixel (x86 only).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "bench/sample_maps.h"
#include "render/render.h"

namespace {

// The time-stamp counter: a fixed rate (the processor's nominal clock), so
// its cycles are comparable between runs whatever the turbo does.
std::uint64_t cycle_count() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
}

struct Work {
    std::int64_t steps = 0;   // ray steps taken (a column stops when full)
    std::int64_t pixels = 0;  // pixels painted
    std::int64_t runs = 0;    // steps at which painting began
};

// The renderer's walk, counting instead of drawing (32-bit wrap throughout).
Work count_work(const std::uint8_t* height, int vp_x, int vp_y, int vp_z, int vp_ang_x, int vp_ang_y) {
    Work work;
    const std::uint32_t slope = 819;
    for (int column = 0; column < 320; ++column) {
        const int angle = vp_ang_y + 160 - column;
        std::uint32_t x = std::uint32_t(vp_x) << 12, y = std::uint32_t(vp_y) << 12, z = std::uint32_t(vp_z) << 12;
        const std::uint32_t dx = 2u * std::uint32_t(COS_LOOK(angle)), dy = 2u * std::uint32_t(SIN_LOOK(angle));
        std::uint32_t dz = slope * (std::uint32_t(vp_ang_x) - 200u), scale = 0;
        int row = 0;
        for (int step = 0; step < 200 && row < 200; ++step) {
            ++work.steps;
            const int addr = (((std::int32_t(y) >> 12) & 511) << 9) + ((std::int32_t(x) >> 12) & 511);
            const std::int32_t h = std::int32_t(height[addr]) << 15;
            if (h > std::int32_t(z)) {
                ++work.runs;
                do {
                    ++work.pixels;
                    dz += slope;
                    z += scale;
                    ++row;
                } while (row < 200 && std::int32_t(z) <= h);
            }
            x += dx;
            y += dy;
            z += dz;
            scale += slope;
        }
    }
    return work;
}

struct View {
    int x, y, z, pitch, heading;
};

void render(benchmark::State& state, const bench_maps::Maps* maps, View v) {
    Build_Tables();
    height_map_ptr = const_cast<UCHAR*>(maps->height.data());
    color_map_ptr = const_cast<UCHAR*>(maps->color.data());
    std::vector<UCHAR> frame(320 * 200, 0);
    const Work work = count_work(maps->height.data(), v.x, v.y, v.z, v.pitch, v.heading);

    const std::uint64_t start = cycle_count();
    for (auto _ : state) {
        Render_Terrain(v.x, v.y, v.z, v.pitch, v.heading, frame.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    const double cycles = double(cycle_count() - start) / double(state.iterations());

    state.counters["steps"] = double(work.steps);
    state.counters["pixels"] = double(work.pixels);
    state.counters["runs"] = double(work.runs);
    if (cycles > 0) {
        state.counters["cyc/frame"] = cycles;
        state.counters["cyc/step"] = cycles / double(work.steps);
        state.counters["cyc/pixel"] = work.pixels ? cycles / double(work.pixels) : 0.0;
    }
}

void add(const std::string& name, const bench_maps::Maps* maps, View v) {
    benchmark::RegisterBenchmark(("Render_Terrain/" + name).c_str(), render, maps, v)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", bench_maps::fastest);
}

// Views over each terrain: the start view (256, 256, 700, pitch 80, heading
// 480); low over the ground; high at the ceiling; nose down (the horizon far
// above the screen: columns fill early); nose up (the horizon far below:
// only high ground shows, every ray walks its 200 steps).
const int registered = [] {
    static const bench_maps::Maps default_maps = bench_maps::default_terrain();
    static const bench_maps::Maps hills = bench_maps::hills();
    static const bench_maps::Maps plain = bench_maps::plain();
    const int default_ground = default_maps.height[256 * 512 + 256] * 8;
    const int hills_ground = hills.height[384 * 512 + 128] * 8;
    add("default/start", &default_maps, {256, 256, 700, 80, 480});
    add("default/low", &default_maps, {256, 256, default_ground + 64, 80, 1200});
    add("default/high", &default_maps, {256, 256, 1000, 80, 0});
    add("default/nose_down", &default_maps, {256, 256, 700, -120, 480});
    add("default/nose_up", &default_maps, {256, 256, 700, 330, 480});
    add("hills/start", &hills, {256, 256, 700, 80, 480});
    add("hills/low", &hills, {128, 384, hills_ground + 64, 80, 0});
    add("plain/high", &plain, {256, 256, 1000, 80, 480});
    add("hills/nose_down", &hills, {256, 256, 700, -120, 480});
    add("hills/nose_up", &hills, {256, 256, 700, 330, 960});
    return 0;
}();

}  // namespace
