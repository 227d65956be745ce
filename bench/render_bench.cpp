// Render_View alone (the renderer as the frame draws with it), one frame
// per iteration, from several viewpoints over the default terrain and the
// benchmarks' own hills and plain, and over the distinct views of a
// recorded flight (a repeated view is learnt by the branch predictor; a
// flight is what the program draws). Besides the time, each case reports
// the work of its frames (ray steps, painted pixels, painting runs, counted
// by the independent reference) and the time-stamp counter's cycles per
// frame, per step and per pixel (x86 only). The start view and the flight
// are measured on every walk this processor can run (".../AVX2"); the
// others on the walk it chooses.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "bench/sample_maps.h"
#include "host/run/headless.h"
#include "program/render/render.h"
#include "program/render_wide/wide.h"
#include "tests/support/bmp.h"
#include "tests/support/reference_render.h"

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

struct View {
    int x, y, z, pitch, heading;
};

// The walk for a benchmark, the one chosen for the processor again after it.
struct UsePath {
    int chosen = Render_Path();
    bool usable = true;
    explicit UsePath(int path) {
        if (path >= 0) usable = Render_Use_Path(path);
    }
    ~UsePath() { Render_Use_Path(chosen); }
};

bool use_path(benchmark::State& state, const UsePath& use, int path) {
    if (use.usable) return true;
    const std::string why = std::string("the ") + Render_Path_Name(path) + " walk needs " + Render_Path_Missing(path);
    state.SkipWithError(why.c_str());
    return false;
}

void report_work(benchmark::State& state, const testing_support::RenderWork& work, double frames, double cycles) {
    state.counters["steps"] = double(work.steps) / frames;
    state.counters["pixels"] = double(work.pixels) / frames;
    state.counters["runs"] = double(work.runs) / frames;
    if (cycles > 0) {
        state.counters["cyc/frame"] = cycles;
        state.counters["cyc/step"] = cycles * frames / double(work.steps);
        state.counters["cyc/pixel"] = work.pixels ? cycles * frames / double(work.pixels) : 0.0;
    }
}

// path < 0: the walk chosen for the processor.
void render(benchmark::State& state, const bench_maps::Maps* maps, View v, int path) {
    Build_Tables();
    const UsePath use(path);
    if (!use_path(state, use, path)) return;
    height_map_ptr = const_cast<UCHAR*>(maps->height.data());
    color_map_ptr = const_cast<UCHAR*>(maps->color.data());
    std::vector<UCHAR> frame(320 * 200, 0);
    const testing_support::RenderWork work = testing_support::reference_render(
        maps->height.data(), maps->color.data(), v.x, v.y, v.z, v.pitch, v.heading, nullptr);

    const std::uint64_t start = cycle_count();
    for (auto _ : state) {
        Render_View(v.x, v.y, v.z, v.pitch, v.heading, frame.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    report_work(state, work, 1.0, double(cycle_count() - start) / double(state.iterations()));
}

void add(const std::string& name, const bench_maps::Maps* maps, View v, int path = -1) {
    benchmark::RegisterBenchmark(("Render_Terrain/" + name).c_str(), render, maps, v, path)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", bench_maps::fastest);
}

// The views of a flight over the built-in terrain: the viewpoint of each
// frame of a 4,000-frame headless run (the autopilot flying), read from its
// trace.
const std::vector<View>& flight_views() {
    static const std::vector<View> views = [] {
        std::vector<View> out;
        const testing_support::TempDir dir;
        const testing_support::ScopedCwd cwd(dir.path());
        host::SessionOptions options;
        options.frames = 4000;
        options.trace_path = (dir / "trace.txt").string();
        if (host::run_headless(options, {}) != 0) return out;
        std::ifstream trace(options.trace_path);
        std::string line;
        std::getline(trace, line);  // the header
        while (std::getline(trace, line)) {
            View v{};
            unsigned long long frame = 0;
            if (std::sscanf(line.c_str(), "%llu %d %d %d %d %d", &frame, &v.x, &v.y, &v.z, &v.pitch, &v.heading) == 6)
                out.push_back(v);
        }
        return out;
    }();
    return views;
}

// One view of the flight per iteration, in flight order.
void render_flight(benchmark::State& state, const bench_maps::Maps* maps, int path) {
    Build_Tables();
    const std::vector<View>& views = flight_views();
    if (views.empty()) return state.SkipWithError("the flight did not run");
    const UsePath use(path);
    if (!use_path(state, use, path)) return;
    height_map_ptr = const_cast<UCHAR*>(maps->height.data());
    color_map_ptr = const_cast<UCHAR*>(maps->color.data());
    std::vector<UCHAR> frame(320 * 200, 0);
    testing_support::RenderWork work;
    for (const View& v : views) {
        const testing_support::RenderWork w = testing_support::reference_render(
            maps->height.data(), maps->color.data(), v.x, v.y, v.z, v.pitch, v.heading, nullptr);
        work.steps += w.steps;
        work.pixels += w.pixels;
        work.runs += w.runs;
    }

    std::size_t next = 0;
    const std::uint64_t start = cycle_count();
    for (auto _ : state) {
        const View& v = views[next];
        next = next + 1 == views.size() ? 0 : next + 1;
        Render_View(v.x, v.y, v.z, v.pitch, v.heading, frame.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    report_work(state, work, double(views.size()), double(cycle_count() - start) / double(state.iterations()));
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
    for (int path = 0; path < RENDER_PATHS; path++) {
        const std::string walk = Render_Path_Name(path);
        add("default/start/" + walk, &default_maps, {256, 256, 700, 80, 480}, path);
        benchmark::RegisterBenchmark(("Render_Flight/default/" + walk).c_str(), render_flight, &default_maps, path)
            ->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics("min", bench_maps::fastest);
    }
    return 0;
}();

}  // namespace
