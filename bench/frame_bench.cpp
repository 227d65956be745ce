// Whole headless frames: the program's Game_Main on the machine's virtual
// clock with a session writing the trace (CRC of every presented frame) to
// /dev/null, and complete headless runs of 10,000 frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/sample_maps.h"
#include "frame/game.h"
#include "host/headless.h"
#include "host/session.h"
#include "machine/machine.h"

namespace {

// A working directory (the program writes ERRORS.TXT there) holding the
// hills as a map pair; removed at exit.
struct MapDir {
    std::filesystem::path dir;
    std::filesystem::path previous;
    std::vector<std::string> names;

    MapDir() {
        dir = std::filesystem::temp_directory_path() / ("flyover-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const bench_maps::Maps maps = bench_maps::hills();
        bench_maps::write_bmp(dir / "hills-height.bmp", maps.height, false);
        bench_maps::write_bmp(dir / "hills-color.bmp", maps.color, true);
        names = {(dir / "hills-height.bmp").string(), (dir / "hills-color.bmp").string()};
    }
    ~MapDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const MapDir& map_dir() {
    static const MapDir dir;
    return dir;
}

// In the map directory for the scope.
struct InMapDir {
    std::filesystem::path from = std::filesystem::current_path();
    InMapDir() { std::filesystem::current_path(map_dir().dir); }
    ~InMapDir() { std::filesystem::current_path(from); }
};

// One Game_Main per iteration, after start-up as the headless front-end
// does it: virtual clock, a session observing tick reads, the trace written.
void Frame_Headless(benchmark::State& state) {
    InMapDir here;
    machine::Pc& pc = machine::the_pc();
    pc.reset();
    host::SessionOptions options;
    options.trace_path = "/dev/null";
    std::string error;
    auto session = host::Session::open(options, pc, error);
    if (!session) {
        state.SkipWithError(error.c_str());
        return;
    }
    pc.set_observer(session.get());

    std::vector<std::string> args = {"flyover", map_dir().names[0], map_dir().names[1]};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    Program_Reset_State();
    command_line = argv.data();
    command_parms = 3;
    Game_Init();
    if (!height_map_ptr || !color_map_ptr || !double_buffer) {
        state.SkipWithError("the sample maps did not load");
    } else {
        for (auto _ : state) Game_Main();
        state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    Game_Shutdown();
    pc.set_observer(nullptr);
    session->finish(error);
}

// Whole runs, start-up and shutdown included, with the trace written.
void Headless_Run_10000(benchmark::State& state) {
    InMapDir here;
    constexpr std::uint64_t frames = 10000;
    host::SessionOptions options;
    options.frames = frames;
    options.trace_path = "/dev/null";
    for (auto _ : state) {
        if (host::run_headless(options, map_dir().names) != 0) {
            state.SkipWithError("the headless run failed");
            return;
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(Frame_Headless)->Unit(benchmark::kMicrosecond);
BENCHMARK(Headless_Run_10000)->Unit(benchmark::kMillisecond)->Iterations(1);
