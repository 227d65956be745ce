// Clip recording costs per presented frame, by format and scale: what the
// frame loop spends handing a frame over (its own thread's CPU time), and
// what the whole process spends (the encoder's threads too), also as the
// share of one core a recording at the program's 18.2 frames a second takes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "host/run/headless.h"
#include "host/session/session.h"
#include "host/record/video_recorder.h"
#include "machine/clock.h"
#include "media/video/mp4_regular.h"

namespace {

// The presented frames of the built-in terrain's first 300 frames, taken once.
const std::vector<std::vector<std::uint8_t>>& flight_frames(machine::DacPalette& dac) {
    static machine::DacPalette taken_dac{};
    static const std::vector<std::vector<std::uint8_t>> taken = [] {
        std::vector<std::vector<std::uint8_t>> frames;
        machine::Pc& pc = machine::the_pc();
        pc.reset(0);
        host::SessionOptions options;
        options.frames = 300;
        std::string error;
        auto session = host::Session::open(options, pc, error);
        session->set_presented_hook([&](std::uint64_t) {
            frames.emplace_back(pc.frame_buffer(), pc.frame_buffer() + machine::kFrameBufferSize);
            taken_dac = pc.dac();
        });
        pc.set_observer(session.get());
        host::run_program({});
        pc.set_observer(nullptr);
        return frames;
    }();
    dac = taken_dac;
    return taken;
}

double seconds(const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) * 1e-9; }

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return seconds(now);
}

// range(0): 0 MP4, 1 WebM, 2 Matroska (FFV1); range(1): the scale.
void BM_RecordClip(benchmark::State& state) {
    if (!media::video_built_in()) {
        state.SkipWithError("built without FFmpeg's libraries");
        return;
    }
    const media::VideoFormat formats[] = {media::VideoFormat::mp4, media::VideoFormat::webm, media::VideoFormat::mkv};
    machine::DacPalette dac{};
    const auto& frames = flight_frames(dac);
    std::string error;
    auto recorder = host::VideoRecorder::open("/dev/null", formats[state.range(0)], int(state.range(1)), error);
    if (!recorder) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double process_from = process_cpu_seconds(), thread_from = thread_cpu_seconds();
    std::uint32_t tick = 0;
    for (auto _ : state) {
        recorder->on_frame(frames[tick % frames.size()].data(), dac, tick);
        ++tick;
    }
    recorder->finish(error);
    const double n = double(state.iterations());
    const double process = (process_cpu_seconds() - process_from) / n;
    state.counters["handover_us"] = (thread_cpu_seconds() - thread_from) / n * 1e6;
    state.counters["cpu_ms"] = process * 1e3;
    state.counters["core_share"] = process * machine::kTickHz;  // at one frame a tick
}
BENCHMARK(BM_RecordClip)
    ->ArgNames({"format", "scale"})
    ->ArgsProduct({{0, 1, 2}, {1, 2, 3, 4}})
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What stopping a recording adds for an MP4: a minute's fragmented clip at
// `scale` (the flight's 300 frames over and over, 1,092 at a frame a tick)
// written again as a regular MP4 with its index first, in the page cache
// as a clip just written is.
void BM_RewriteMinuteMp4(benchmark::State& state) {
    if (!media::video_built_in()) {
        state.SkipWithError("built without FFmpeg's libraries");
        return;
    }
    machine::DacPalette dac{};
    const auto& frames = flight_frames(dac);
    char fragmented_name[] = "/tmp/flyover-bench-XXXXXX";
    const int fragmented = mkstemp(fragmented_name);
    char regular_name[] = "/tmp/flyover-bench-XXXXXX";
    const int regular = mkstemp(regular_name);
    unlink(fragmented_name);
    unlink(regular_name);
    std::string error;
    {
        // A descriptor's name is written through: the clip stays fragmented.
        auto recorder = host::VideoRecorder::open("/dev/fd/" + std::to_string(fragmented), media::VideoFormat::mp4,
                                                  int(state.range(0)), error);
        if (!recorder) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (std::uint32_t tick = 0; tick < 1092; ++tick)
            recorder->on_frame(frames[tick % frames.size()].data(), dac, tick);
        recorder->finish(error);
    }
    for (auto _ : state) {
        if (ftruncate(regular, 0) != 0 || lseek(regular, 0, SEEK_SET) != 0) break;
        error = media::write_regular_mp4(fragmented, regular);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.counters["MB"] = double(lseek(regular, 0, SEEK_END)) / 1e6;
    close(fragmented);
    close(regular);
}
BENCHMARK(BM_RewriteMinuteMp4)->ArgName("scale")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
