// An independent reference for Render_Terrain, written straight from the
// renderer's definition and nothing else: every sum and product in 64 bits,
// then cut to 32-bit two's complement, as the 32-bit original's registers
// would hold it; cells by floor division. It draws into a frame, counts the
// work a frame takes (ray steps, painted pixels, painting runs), or both.
// The tests compare every walk with it; the benchmarks count with it.
#ifndef FLYOVER_TESTS_SUPPORT_REFERENCE_RENDER_H
#define FLYOVER_TESTS_SUPPORT_REFERENCE_RENDER_H

#include <cstddef>
#include <cstdint>

#include "program/render/render.h"

namespace testing_support {

struct RenderWork {
    std::int64_t steps = 0;   // ray steps taken (a column stops when full)
    std::int64_t pixels = 0;  // pixels painted
    std::int64_t runs = 0;    // steps at which painting began
};

inline std::int32_t cut32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// floor(v / 4096) modulo 512: the map cell a 20.12 fixed-point position is in.
inline std::size_t reference_cell(std::int32_t v) {
    const std::int64_t floor = (std::int64_t{v} - ((std::int64_t{v} % 4096) + 4096) % 4096) / 4096;
    return static_cast<std::size_t>(((floor % 512) + 512) % 512);
}

// The frame seen from (vp_x, vp_y, vp_z), pitch vp_ang_x, heading vp_ang_y,
// painted into `frame` (320 x 200, unpainted pixels kept) unless it is null.
inline RenderWork reference_render(const std::uint8_t* height, const std::uint8_t* color, int vp_x, int vp_y, int vp_z,
                                   int vp_ang_x, int vp_ang_y, std::uint8_t* frame) {
    RenderWork work;
    const std::int64_t slope = 819;
    for (int column = 0; column < 320; ++column) {
        const std::int64_t angle = std::int64_t{vp_ang_y} + 160 - column;
        const auto index = static_cast<std::size_t>((angle % 1920 + 1920) % 1920);
        const std::int32_t dx = cut32(2 * std::int64_t{cos_look[index]});
        const std::int32_t dy = cut32(2 * std::int64_t{sin_look[index]});
        std::int32_t x = cut32(std::int64_t{vp_x} * 4096);
        std::int32_t y = cut32(std::int64_t{vp_y} * 4096);
        std::int32_t z = cut32(std::int64_t{vp_z} * 4096);
        std::int32_t dz = cut32(slope * cut32(std::int64_t{vp_ang_x} - 200));
        std::int32_t scale = 0;
        int row = 0;  // rows painted, from the bottom
        for (int step = 0; step < 200 && row < 200; ++step) {
            ++work.steps;
            const std::size_t cell = reference_cell(y) * 512 + reference_cell(x);
            const std::int64_t ground = std::int64_t{height[cell]} * 32768;
            if (ground > z) {
                ++work.runs;
                do {
                    if (frame) frame[std::size_t(199 - row) * 320 + std::size_t(column)] = color[cell];
                    ++work.pixels;
                    dz = cut32(std::int64_t{dz} + slope);
                    z = cut32(std::int64_t{z} + scale);
                    ++row;
                } while (row < 200 && z <= ground);
            }
            x = cut32(std::int64_t{x} + dx);
            y = cut32(std::int64_t{y} + dy);
            z = cut32(std::int64_t{z} + dz);
            scale = cut32(std::int64_t{scale} + slope);
        }
    }
    return work;
}

}  // namespace testing_support

#endif
