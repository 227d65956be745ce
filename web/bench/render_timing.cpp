// The renderer's walks and the terrain generator, timed the same way in
// WebAssembly (node build/web/render-timing.js, built with SIMD) and natively
// (make web-bench builds both), for comparing the two.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "program/render/render.h"
#include "program/render_wide/wide.h"
#include "terrain/terrain.h"

UCHAR* height_map_ptr = nullptr;
UCHAR* color_map_ptr = nullptr;

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
    auto start = Clock::now();
    terrain::Maps maps = terrain::generate(terrain::kDefaultSeed);
    const double generate_ms = milliseconds_since(start);
    height_map_ptr = maps.heights.data();
    color_map_ptr = maps.colors.data();
    Build_Tables();

    // A turn on the spot at the start, then a straight leg: every heading,
    // near and far ground, at the program's start altitude and pitch.
    std::vector<UCHAR> frame(320 * 200);
    constexpr int kFrames = 1920 / 8 + 200;
    constexpr int kRounds = 20;  // WebAssembly engines optimise a function after some calls
    std::printf("terrain generation: %.1f ms\n", generate_ms);
    // The plain walk, and the best wide one where there is one.
    const int best_path = Render_Path();
    for (const int path : {int{RENDER_PATH_PLAIN}, best_path}) {
        Render_Use_Path(path);
        double best = 1e9, total = 0;
        unsigned checksum = 0;
        for (int round = 0; round < kRounds; ++round) {
            start = Clock::now();
            for (int i = 0; i < kFrames; ++i) {
                const int heading = i < 240 ? i * 8 : 480;
                const int y = i < 240 ? 256 : 256 + (i - 240) * 8;
                std::fill(frame.begin(), frame.end(), UCHAR{0});
                Render_View(256, y & 511, 700, 80, heading, frame.data());
                checksum += frame[199 * 320 + 160];
            }
            const double ms = milliseconds_since(start) / kFrames;
            best = std::min(best, ms);
            total += ms;
        }
        // The checksum is the same for every walk: the same pixels.
        std::printf("%s walk: %.3f ms a frame (best of %d rounds of %d frames; mean %.3f) [%u]\n",
                    Render_Path_Name(path), best, kRounds, kFrames, total / kRounds, checksum);
        if (best_path == RENDER_PATH_PLAIN) break;  // no wide walk here
    }
    return 0;
}
