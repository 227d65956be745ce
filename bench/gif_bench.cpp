// Recording costs: compressing one presented frame into the GIF at each
// scale, the image data's LZW alone against giflib's, and a whole headless
// run with and without --record.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/record/gif_recorder.h"
#include "host/run/headless.h"
#include "host/session/session.h"
#include "media/gif_lzw.h"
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

// The images a recording compresses at `scale`: each of the first 50
// presented frames after the first, `scale` times wider and taller, with index 0 where it equals
// the frame before (the unchanged pixels a recording leaves transparent).
const std::vector<std::vector<std::uint8_t>>& recorded_images(int scale) {
    static std::vector<std::vector<std::uint8_t>> by_scale[5];
    auto& images = by_scale[scale];
    if (!images.empty()) return images;
    const Flight& f = flight();
    const auto s = static_cast<std::size_t>(scale);
    const std::size_t width = 320 * s;
    for (std::size_t i = 1; i < std::min<std::size_t>(f.frames.size(), 51); ++i) {
        std::vector<std::uint8_t> image(width * 200 * s);
        for (std::size_t y = 0; y < 200; ++y)
            for (std::size_t x = 0; x < 320; ++x) {
                const std::uint8_t fresh = f.frames[i][y * 320 + x];
                const std::uint8_t pixel = fresh == f.frames[i - 1][y * 320 + x] ? 0 : fresh;
                for (std::size_t dy = 0; dy < s; ++dy)
                    std::memset(image.data() + (y * s + dy) * width + x * s, pixel, s);
            }
        images.push_back(std::move(image));
    }
    return images;
}

// One recorded image's LZW data by our encoder, per image at scale range(0).
void BM_GifLzw(benchmark::State& state) {
    const auto& images = recorded_images(int(state.range(0)));
    media::GifLzw lzw;
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    for (auto _ : state) {
        lzw.compress(images[i++ % images.size()], out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    double bytes = 0;
    for (const auto& image : images) {
        lzw.compress(image, out);
        bytes += double(out.size());
    }
    state.counters["bytes_per_image"] = bytes / double(images.size());
}
BENCHMARK(BM_GifLzw)->ArgName("scale")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// The same images by giflib's encoder (the image descriptor and its LZW
// data), into a writer that only counts the bytes.
int count_bytes(GifFileType* gif, const GifByteType*, int length) {
    *static_cast<std::size_t*>(gif->UserData) += static_cast<std::size_t>(length);
    return length;
}

void BM_GifLzwGiflib(benchmark::State& state) {
    const int scale = int(state.range(0));
    const auto& images = recorded_images(scale);
    const int width = 320 * scale, height = 200 * scale;
    std::size_t bytes = 0;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, count_bytes, &error);
    GifColorType colors[256] = {};
    ColorMapObject map{256, 8, false, colors};
    if (!gif || EGifPutScreenDesc(gif, width, height, 8, 0, &map) != GIF_OK) {
        state.SkipWithError("giflib cannot start a file");
        if (gif) EGifCloseFile(gif, &error);
        return;
    }
    std::vector<GifPixelType> row(static_cast<std::size_t>(width));
    std::size_t i = 0, first_pass = 0;
    for (auto _ : state) {
        if (i == images.size()) first_pass = bytes;
        const auto& image = images[i++ % images.size()];
        bool ok = EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < height; ++y) {
            // giflib takes a row it may not change as a writable one.
            std::memcpy(row.data(), image.data() + std::size_t(y) * row.size(), row.size());
            ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
        }
        if (!ok) {
            state.SkipWithError("giflib cannot write an image");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // Over the images once, as for ours (the screen descriptor's few bytes aside).
    if (first_pass) state.counters["bytes_per_image"] = double(first_pass) / double(images.size());
    EGifCloseFile(gif, &error);
}
BENCHMARK(BM_GifLzwGiflib)->ArgName("scale")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// A headless flight of 2,000 frames; range(0) 1 records it.
void BM_HeadlessRun(benchmark::State& state) {
    const testing_support::TempDir dir;
    write_flight_maps(dir.path());
    const testing_support::ScopedCwd cwd(dir.path());
    host::SessionOptions options;
    options.frames = 2000;
    host::RecordingOptions recording;
    if (state.range(0)) recording.path = (dir / "run.gif").string();
    for (auto _ : state) {
        if (host::run_headless(options, {}, recording) != 0) state.SkipWithError("the run failed");
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_HeadlessRun)->ArgName("record")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
