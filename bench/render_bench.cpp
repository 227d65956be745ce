// Render_Terrain alone, one frame per iteration, from several viewpoints over
// the sample terrain. Besides the time, each case reports the work of its
// frame (ray steps, painted pixels, painting runs, counted by a plain model
// of the renderer) and the TSC cycles per frame, per step and per pixel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>
#include <x86intrin.h>

#include "bench/sample_maps.h"
#include "render/render.h"

namespace {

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

const bench_maps::Maps& hills() {
    static const bench_maps::Maps maps = bench_maps::hills();
    return maps;
}

const bench_maps::Maps& plain() {
    static const bench_maps::Maps maps = bench_maps::plain();
    return maps;
}

struct View {
    int x, y, z, pitch, heading;
};

void render(benchmark::State& state, const bench_maps::Maps& maps, View v) {
    Build_Tables();
    height_map_ptr = const_cast<UCHAR*>(maps.height.data());
    color_map_ptr = const_cast<UCHAR*>(maps.color.data());
    std::vector<UCHAR> frame(320 * 200, 0);
    const Work work = count_work(maps.height.data(), v.x, v.y, v.z, v.pitch, v.heading);

    const std::uint64_t start = __rdtsc();
    for (auto _ : state) {
        Render_Terrain(v.x, v.y, v.z, v.pitch, v.heading, frame.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    const double cycles = double(__rdtsc() - start) / double(state.iterations());

    state.counters["steps"] = double(work.steps);
    state.counters["pixels"] = double(work.pixels);
    state.counters["runs"] = double(work.runs);
    state.counters["cyc/frame"] = cycles;
    state.counters["cyc/step"] = cycles / double(work.steps);
    state.counters["cyc/pixel"] = work.pixels ? cycles / double(work.pixels) : 0.0;
}

// The start view (256, 256, 700, pitch 80, heading 480) over hills.
void Render_Terrain_Start_Hills(benchmark::State& state) { render(state, hills(), {256, 256, 700, 80, 480}); }
// Just above a valley floor, looking along it.
void Render_Terrain_Low_Hills(benchmark::State& state) {
    const int ground = hills().height[std::size_t(384) * 512 + 128] * 8;
    render(state, hills(), {128, 384, ground + 64 < 50 ? 50 : ground + 64, 80, 0});
}
// At the ceiling over a low plain: long runs of one or two pixels per step.
void Render_Terrain_High_Plain(benchmark::State& state) { render(state, plain(), {256, 256, 1000, 80, 480}); }
// Horizon far above the screen: every column fills up early.
void Render_Terrain_Nose_Down(benchmark::State& state) { render(state, hills(), {256, 256, 700, -120, 480}); }
// Horizon far below the screen: only the high ridges show, every ray walks 200 steps.
void Render_Terrain_Nose_Up(benchmark::State& state) { render(state, hills(), {256, 256, 700, 330, 960}); }

}  // namespace

BENCHMARK(Render_Terrain_Start_Hills)->Unit(benchmark::kMicrosecond);
BENCHMARK(Render_Terrain_Low_Hills)->Unit(benchmark::kMicrosecond);
BENCHMARK(Render_Terrain_High_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(Render_Terrain_Nose_Down)->Unit(benchmark::kMicrosecond);
BENCHMARK(Render_Terrain_Nose_Up)->Unit(benchmark::kMicrosecond);
