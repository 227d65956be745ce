// The full soak: one million headless frames under the seeded key storm of
// tests/soak, timed, with the view checked between frames and the peak
// resident size compared after 10,000 frames and at the end.
#include <benchmark/benchmark.h>

#include <string>

#include "tests/soak/storm.h"

static void BM_Soak_Key_Storm(benchmark::State& state) {
    const auto frames = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        testing_support::TempDir dir;
        testing_support::ScopedCwd cwd(dir.path());
        soak::SoakObserver observer(machine::the_pc(), frames);
        const int status = soak::Fly(dir, observer);
        state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
        state.counters["peak_rss_kib_10k"] = double(observer.peak_at_baseline_kib);
        state.counters["peak_rss_kib_end"] = double(observer.peak_at_end_kib);
        state.counters["pitch_min"] = observer.min_pitch;
        state.counters["pitch_max"] = observer.max_pitch;
        if (status != 0 || observer.frames_begun() != frames + 1)
            state.SkipWithError("the run did not fly every frame");
        else if (observer.bad_frames != 0) state.SkipWithError(observer.first_bad.c_str());
        else if (observer.peak_at_end_kib - observer.peak_at_baseline_kib > soak::kFlatMemoryKiB)
            state.SkipWithError("the peak resident size grew by more than 1 MiB");
    }
}
BENCHMARK(BM_Soak_Key_Storm)->Arg(1'000'000)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond)->UseRealTime();
