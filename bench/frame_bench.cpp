// Whole headless frames: the program's Game_Main on the machine's virtual
// clock with a session writing the trace (a CRC-32 of every presented frame)
// to /dev/null, and complete headless runs of 10,000 frames, over the
// default terrain (as map files under the default names), over hills, and
// over the built-in terrain (no map files: start-up included). The default
// terrain's cases run on every renderer walk this processor can run too
// (".../AVX2").
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/sample_maps.h"
#include "program/frame/game.h"
#include "host/run/headless.h"
#include "host/session/session.h"
#include "machine/machine.h"
#include "program/render_wide/wide.h"

namespace {

// A working directory (the program writes ERRORS.TXT there) holding one
// terrain under the default map names; removed at exit.
struct MapDir {
    std::filesystem::path dir;
    std::string error;

    // Without maps: an empty directory, where the program flies the built-in terrain.
    explicit MapDir(const std::string& name, const bench_maps::Maps* maps) {
        dir = std::filesystem::temp_directory_path() / ("flyover-bench-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::create_directories(dir);
        if (maps)
            error = bench_maps::write_maps(*maps, (dir / "heightd2.bmp").string(), (dir / "heightc2.bmp").string());
    }
    ~MapDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const MapDir& map_dir(const std::string& terrain) {
    static const bench_maps::Maps default_maps = bench_maps::default_terrain();
    static const bench_maps::Maps hills = bench_maps::hills();
    static const MapDir default_dir("default", &default_maps);
    static const MapDir hills_dir("hills", &hills);
    static const MapDir builtin_dir("builtin", nullptr);
    if (terrain == "builtin") return builtin_dir;
    return terrain == "hills" ? hills_dir : default_dir;
}

// The renderer walk for a benchmark (path < 0: the processor's choice), the
// processor's choice again after it; false, and the benchmark skipped, when
// the processor cannot run it.
struct UsePath {
    int chosen = Render_Path();
    int path;
    explicit UsePath(int p) : path(p) {}
    bool take(benchmark::State& state) const {
        if (path < 0 || Render_Use_Path(path)) return true;
        const std::string why =
            std::string("the ") + Render_Path_Name(path) + " walk needs " + Render_Path_Missing(path);
        state.SkipWithError(why.c_str());
        return false;
    }
    ~UsePath() { Render_Use_Path(chosen); }
};

// In a directory for the scope.
struct InDir {
    std::filesystem::path from = std::filesystem::current_path();
    explicit InDir(const std::filesystem::path& to) { std::filesystem::current_path(to); }
    ~InDir() { std::filesystem::current_path(from); }
};

// One Game_Main per iteration, after start-up as the headless front-end
// does it: virtual clock, a session observing tick reads, the trace written.
void frame_headless(benchmark::State& state, std::string terrain, int path) {
    const UsePath use(path);
    if (!use.take(state)) return;
    const MapDir& maps = map_dir(terrain);
    if (!maps.error.empty()) return state.SkipWithError(maps.error.c_str());
    InDir here(maps.dir);
    machine::Pc& pc = machine::the_pc();
    pc.reset();
    host::SessionOptions options;
    options.trace_path = "/dev/null";
    std::string error;
    auto session = host::Session::open(options, pc, error);
    if (!session) return state.SkipWithError(error.c_str());
    pc.set_observer(session.get());

    char program[] = "flyover";
    char* argv[] = {program, nullptr};
    Program_Reset_State();
    command_line = argv;
    command_parms = 1;
    Game_Init();
    if (!height_map_ptr || !color_map_ptr || !double_buffer) {
        state.SkipWithError("the maps did not load");
    } else {
        for (auto _ : state) Game_Main();
        state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    Game_Shutdown();
    pc.set_observer(nullptr);
    session->finish(error);
}

// Whole runs, start-up and shutdown included, with the trace written.
void headless_run_10000(benchmark::State& state, std::string terrain, int path) {
    const UsePath use(path);
    if (!use.take(state)) return;
    const MapDir& maps = map_dir(terrain);
    if (!maps.error.empty()) return state.SkipWithError(maps.error.c_str());
    InDir here(maps.dir);
    constexpr std::uint64_t frames = 10000;
    host::SessionOptions options;
    options.frames = frames;
    options.trace_path = "/dev/null";
    for (auto _ : state) {
        if (host::run_headless(options, {}) != 0) return state.SkipWithError("the headless run failed");
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void add(const std::string& terrain, int path) {
    const std::string walk = path < 0 ? "" : std::string("/") + Render_Path_Name(path);
    if (terrain != "builtin")
        benchmark::RegisterBenchmark(("Frame_Headless/" + terrain + walk).c_str(), frame_headless, terrain, path)
            ->Unit(benchmark::kMicrosecond)
            ->ComputeStatistics("min", bench_maps::fastest);
    benchmark::RegisterBenchmark(("Headless_Run_10000/" + terrain + walk).c_str(), headless_run_10000, terrain, path)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->ComputeStatistics("min", bench_maps::fastest);
}

const int registered = [] {
    for (const std::string terrain : {"default", "hills", "builtin"}) add(terrain, -1);
    for (int path = 0; path < RENDER_PATHS; path++) {
        add("default", path);
        add("builtin", path);
    }
    return 0;
}();

}  // namespace
