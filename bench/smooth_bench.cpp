// The smooth view's renderer, one frame per iteration, at 1280 x 720,
// 1920 x 1080 and 3840 x 2160 (4:3 framing widened), on every walk this
// processor runs, on 1, 2, 4 and 8 threads: the start view over the
// built-in terrain, and a flight of views around it (low, high, nose up
// and down, every heading), one per iteration in turn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/sample_maps.h"
#include "smooth/smooth.h"

namespace {

smooth::Renderer renderer_for(const bench_maps::Maps& maps) {
    smooth::Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = 0xff000000u | std::uint32_t{maps.palette[i].red} << 16 |
                     std::uint32_t{maps.palette[i].green} << 8 | maps.palette[i].blue;
    smooth::Renderer renderer;
    renderer.set_maps({maps.height, maps.color}, palette);
    return renderer;
}

// Views of a flight: round the map's middle, turning, climbing and sinking,
// the nose moving up and down within the screen.
std::vector<smooth::Camera> flight(const bench_maps::Maps& maps) {
    std::vector<smooth::Camera> views;
    for (int i = 0; i < 64; ++i) {
        const double x = 256 + 180 * std::cos(i * 0.1), y = 256 + 180 * std::sin(i * 0.13);
        const int ground = maps.height[std::size_t(int(y) & 511) * 512 + std::size_t(int(x) & 511)] * 8;
        const double z = i % 2 ? std::max(ground + 60.0, 50.0) : 700 + 300 * std::sin(i * 0.2);
        views.push_back({x, y, z, 80 + 60 * std::sin(i * 0.3), std::fmod(i * 47.5, 1920)});
    }
    return views;
}

void draw(benchmark::State& state, const std::string& walk, smooth::Size size, int threads, bool flying) {
    static const bench_maps::Maps maps = bench_maps::default_terrain();
    smooth::Renderer renderer = renderer_for(maps);
    if (!renderer.use_walk(walk)) return state.SkipWithError(("no " + walk + " walk on this processor").c_str());
    renderer.set_threads(threads);
    const std::vector<smooth::Camera> views =
        flying ? flight(maps) : std::vector<smooth::Camera>{{256, 256, 700, 80, 480}};
    std::vector<std::uint32_t> pixels(std::size_t(size.width) * std::size_t(size.height));
    std::size_t next = 0;
    for (auto _ : state) {
        renderer.draw(views[next], size, {320, 240}, pixels.data(), size.width);
        next = next + 1 == views.size() ? 0 : next + 1;
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel/s"] = benchmark::Counter(double(size.width) * size.height * double(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate);
}

const int registered = [] {
    const smooth::Size sizes[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};
    for (const std::string& walk : smooth::Renderer::walks())
        for (const smooth::Size size : sizes)
            for (const int threads : {1, 2, 4, 8})
                for (const bool flying : {false, true}) {
                    // The scalar walk on one thread only: it is the fallback, not a way to fly.
                    if (walk == "scalar" && threads > 1) continue;
                    const std::string name = std::string("Smooth/") + (flying ? "flight/" : "start/") + walk + "/" +
                                             std::to_string(size.width) + "x" + std::to_string(size.height) +
                                             "/threads:" + std::to_string(threads);
                    benchmark::RegisterBenchmark(name.c_str(), draw, walk, size, threads, flying)
                        ->Unit(benchmark::kMillisecond)
                        ->UseRealTime()
                        ->ComputeStatistics("min", bench_maps::fastest);
                }
    return 0;
}();

}  // namespace
