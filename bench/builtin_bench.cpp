// Start-up's unpacking of the built-in terrain from the program's packed
// copy: the inflating, then the map rows added back.
#include <benchmark/benchmark.h>

#include <vector>

#include "program/maps/builtin_data.h"

namespace {

void BM_UnpackBuiltinTerrain(benchmark::State& state) {
    std::vector<UCHAR> unpacked(BUILTIN_UNPACKED);
    for (auto _ : state) {
        if (!Unpack_Builtin_Terrain(unpacked.data())) return state.SkipWithError("the built-in terrain did not unpack");
        benchmark::DoNotOptimize(unpacked.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_UnpackBuiltinTerrain)->Unit(benchmark::kMicrosecond);
