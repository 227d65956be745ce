// The terrain generator: both maps of one seed, on one core.
#include <benchmark/benchmark.h>

#include "terrain/terrain.h"

static void BM_GenerateTerrain(benchmark::State& state) {
    std::uint32_t seed = terrain::kDefaultSeed;
    for (auto _ : state) {
        terrain::Maps maps = terrain::generate(seed);
        benchmark::DoNotOptimize(maps.heights.data());
        benchmark::DoNotOptimize(maps.colors.data());
        ++seed;
    }
}
BENCHMARK(BM_GenerateTerrain)->Unit(benchmark::kMillisecond);
