// Recording costs: compressing one presented frame into the GIF at each
// scale, and a whole headless run with and without --record.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/run/headless.h"
#include "host/run/gif_recorder.h"
#include "host/run/session.h"
#include "tests/support/bmp.h"

namespace {

// Rolling hills below the autopilot's ceiling, under a colourful palette.
void write_flight_maps(const std::filesystem::path& dir) {
    auto height = testing_support::make_map([](int x, int y) {
        return 55 + 40 * std::sin(x * 0.049) * std::cos(y * 0.037) + 15 * std::sin((x + 2 * y) * 0.13);
    });
    auto color = testing_support::make_map([](int x, int y) { return (x * 5 + y * 3 + (x ^ y) / 16) % 256; });
    for (std::size_t i = 0; i < 256; ++i) {
        color[54 + 4 * i] = std::uint8_t(255 - i);
        color[55 + 4 * i] = std::uint8_t(i * 3);
        color[56 + 4 * i] = std::uint8_t(i);
    }
    testing_support::write_file(dir / "heightd2.bmp", height);
    testing_support::write_file(dir / "heightc2.bmp", color);
}

struct Flight {
    std::vector<std::vector<std::uint8_t>> frames;
    machine::DacPalette dac{};
};

// The presented frames of a short flight, taken once.
const Flight& flight() {
    static const Flight taken = [] {
        Flight f;
        const testing_support::TempDir dir;
        write_flight_maps(dir.path());
        const testing_support::ScopedCwd cwd(dir.path());
        machine::Pc& pc = machine::the_pc();
        pc.reset(0);
        host::SessionOptions options;
        options.frames = 200;
        std::string error;
        auto session = host::Session::open(options, pc, error);
        session->set_presented_hook([&](std::uint64_t) {
            f.frames.emplace_back(pc.frame_buffer(), pc.frame_buffer() + machine::kFrameBufferSize);
            f.dac = pc.dac();
        });
        pc.set_observer(session.get());
        host::run_program({});
        pc.set_observer(nullptr);
        return f;
    }();
    return taken;
}

// Per presented frame, at scale range(0) with range(1) worker threads
// besides the caller (-1: as chosen for the host's cores). With none this
// is one frame's cost.
void BM_RecordFrame(benchmark::State& state) {
    const Flight& f = flight();
    std::string error;
    auto recorder = host::GifRecorder::open("/dev/null", int(state.range(0)), error, int(state.range(1)));
    if (!recorder) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::uint32_t tick = 0;
    for (auto _ : state) {
        recorder->on_frame(f.frames[tick % f.frames.size()].data(), f.dac, tick);
        ++tick;
    }
    recorder->finish(error);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordFrame)
    ->ArgNames({"scale", "threads"})
    ->ArgsProduct({{1, 2, 4}, {0, 1, media::kThreadsFromCores}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A headless flight of 2,000 frames; range(0) 1 records it.
void BM_HeadlessRun(benchmark::State& state) {
    const testing_support::TempDir dir;
    write_flight_maps(dir.path());
    const testing_support::ScopedCwd cwd(dir.path());
    host::SessionOptions options;
    options.frames = 2000;
    if (state.range(0)) options.record_path = (dir / "run.gif").string();
    for (auto _ : state) {
        if (host::run_headless(options, {}) != 0) state.SkipWithError("the run failed");
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_HeadlessRun)->ArgName("record")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
