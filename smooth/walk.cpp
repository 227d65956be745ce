// The walk: neighbouring columns side by side, one to a vector lane, all
// taking the same steps outward from the eye. At each step every column
// samples its level's heights between cells (bilinear), projects the
// height to the output row it reaches up to, and where that lies above the
// column's highest painted row it samples the colours between cells and
// paints the rows in between, along output rows (the lanes' pixels of a
// row lie side by side), under a mask of the columns that paint there.
// Nearer terrain is painted first and hides what lies behind it; what no
// terrain covers is sky. Written once over Highway's portable operations:
// this file is compiled once per vector unit (foreach_target), the scalar
// emulation among them.
#ifndef FLYOVER_SMOOTH_WALK_ONCE
#define FLYOVER_SMOOTH_WALK_ONCE

#include "smooth/walk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <cstring>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// The vector units named below, and the scalar emulation.
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_AVX3_DL | HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)

#endif  // FLYOVER_SMOOTH_WALK_ONCE

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "smooth/walk.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace smooth::detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using DU = hn::RebindToUnsigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using VU = hn::Vec<DU>;
using MI = hn::Mask<DI>;

// a + (b - a) * w / 256 for two channels at once, one in each 16-bit half
// of a lane (channels 0..255, w 0..256): a * (256 - w) + b * w never
// carries out of its half.
HWY_INLINE VU mix(VU a, VU b, VU w, VU rest) {
    return hn::And(hn::ShiftRight<8>(hn::Add(hn::Mul(a, rest), hn::Mul(b, w))), hn::Set(DU(), 0x00ff00ffu));
}

// The colour between four cells' colours, channel by channel.
HWY_INLINE VU bilinear_colour(VU c00, VU c10, VU c01, VU c11, VI wx, VI wy) {
    const DU du;
    const VU low = hn::Set(du, 0x00ff00ffu);
    const VU whole = hn::Set(du, 256);
    const VU across = hn::BitCast(du, wx), down = hn::BitCast(du, wy);
    const VU across_rest = hn::Sub(whole, across), down_rest = hn::Sub(whole, down);
    const auto pairs = [&](VU a, VU b, VU c, VU d) {
        const VU top = mix(a, b, across, across_rest);
        const VU bottom = mix(c, d, across, across_rest);
        return mix(top, bottom, down, down_rest);
    };
    const VU even = pairs(hn::And(c00, low), hn::And(c10, low), hn::And(c01, low), hn::And(c11, low));
    const VU odd = pairs(hn::And(hn::ShiftRight<8>(c00), low), hn::And(hn::ShiftRight<8>(c10), low),
                         hn::And(hn::ShiftRight<8>(c01), low), hn::And(hn::ShiftRight<8>(c11), low));
    return hn::Or(even, hn::ShiftLeft<8>(odd));
}

// Rows past which nothing is told apart (the output lies well within).
constexpr float kFar = 1e7f;

// Where a step sampled: the four cells around each column's point, the
// weights between them (0..256), and the level's colours.
struct Cells {
    VI c00, c10, c01, c11, wx, wy;
    const std::uint32_t* colours;
};

HWY_INLINE VU colour_of(const Cells& cells) {
    const DU du;
    return bilinear_colour(hn::GatherIndex(du, cells.colours, cells.c00), hn::GatherIndex(du, cells.colours, cells.c10),
                           hn::GatherIndex(du, cells.colours, cells.c01), hn::GatherIndex(du, cells.colours, cells.c11),
                           cells.wx, cells.wy);
}

// The columns' rays: where they start, which way they go.
struct Rays {
    VF x, y, dir_x, dir_y;
};

// A step's samples: where, and the first output row the terrain there
// covers (fractional; far off the output kept within +-kFar).
struct Sample {
    Cells cells;
    VF reach;
};

HWY_INLINE Sample sample_at(const Frame& frame, const Step& step, const Rays& rays) {
    const DF df;
    const DI di;
    const DU du;
    const Level& level = frame.levels[std::size_t(step.level)];
    const VF distance = hn::Set(df, step.distance);
    const VF scale = hn::Set(df, level.scale);
    const VF half = hn::Set(df, 0.5f);
    const VF weight_scale = hn::Set(df, 256.0f);
    const VI one = hn::Set(di, 1);
    // Cell centres lie at whole level cells + 0.5.
    const VF u = hn::Sub(hn::Mul(hn::MulAdd(rays.dir_x, distance, rays.x), scale), half);
    const VF w = hn::Sub(hn::Mul(hn::MulAdd(rays.dir_y, distance, rays.y), scale), half);
    const VF u_floor = hn::Floor(u), w_floor = hn::Floor(w);
    const VF fx = hn::Sub(u, u_floor), fy = hn::Sub(w, w_floor);
    const VI wrap = hn::Set(di, level.side - 1);
    const VI cx = hn::ConvertTo(di, u_floor), cy = hn::ConvertTo(di, w_floor);
    const VI x0 = hn::And(cx, wrap), x1 = hn::And(hn::Add(cx, one), wrap);
    const VI row0 = hn::ShiftLeftSame(hn::And(cy, wrap), level.shift);
    const VI row1 = hn::ShiftLeftSame(hn::And(hn::Add(cy, one), wrap), level.shift);
    Sample sample{{hn::Add(row0, x0), hn::Add(row0, x1), hn::Add(row1, x0), hn::Add(row1, x1),
                   hn::ConvertTo(di, hn::MulAdd(fx, weight_scale, half)),
                   hn::ConvertTo(di, hn::MulAdd(fy, weight_scale, half)), level.colours},
                  hn::Zero(df)};
    const VU pair0 = hn::GatherIndex(du, level.heights, sample.cells.c00);
    const VU pair1 = hn::GatherIndex(du, level.heights, sample.cells.c01);
    const VU low_half = hn::Set(du, 0xffffu);
    const auto as_float = [&](VU v) { return hn::ConvertTo(df, hn::BitCast(di, v)); };
    const VF h00 = as_float(hn::And(pair0, low_half)), h10 = as_float(hn::ShiftRight<16>(pair0));
    const VF h01 = as_float(hn::And(pair1, low_half)), h11 = as_float(hn::ShiftRight<16>(pair1));
    const VF top = hn::MulAdd(hn::Sub(h10, h00), fx, h00);
    const VF bottom = hn::MulAdd(hn::Sub(h11, h01), fx, h01);
    const VF terrain = hn::MulAdd(hn::Sub(bottom, top), fy, top);
    sample.reach =
        hn::Min(hn::Max(hn::NegMulAdd(terrain, hn::Set(df, step.rise), hn::Set(df, step.reach)), hn::Set(df, -kFar)),
                hn::Set(df, kFar));
    return sample;
}

// One group of columns from `column` on, `count` of them (at most the
// lanes), into `out` (their top-left pixel, rows `stride` apart).
void draw_group(const Frame& frame, int column, int count, std::uint32_t* out, std::ptrdiff_t stride) {
    const DF df;
    const DI di;
    const DU du;
    const int height = frame.height;

    const VF co = hn::LoadU(df, frame.column_cos + column);
    const VF si = hn::LoadU(df, frame.column_sin + column);
    const VF ch = hn::Set(df, frame.cos_heading), sh = hn::Set(df, frame.sin_heading);
    const Rays rays{hn::Set(df, frame.x), hn::Set(df, frame.y), hn::Sub(hn::Mul(co, ch), hn::Mul(si, sh)),
                    hn::Add(hn::Mul(co, sh), hn::Mul(si, ch))};
    const VF weight_scale = hn::Set(df, 256.0f);
    const VU channels = hn::Set(du, 0x00ff00ffu);
    const VU whole = hn::Set(du, 256);

    // Per column, the rows painted are [painted, height): lanes past the
    // group's columns count as full.
    const MI in_group = hn::Lt(hn::Iota(di, 0), hn::Set(di, count));
    VI painted = hn::IfThenElseZero(in_group, hn::Set(di, height));
    int highest = count > 0 ? height : 0;  // the largest lane of `painted`

    // The step before: where it sampled, the row it reached (far below the
    // output before the first), its colour when that was needed.
    Sample previous{
        {hn::Zero(di), hn::Zero(di), hn::Zero(di), hn::Zero(di), hn::Zero(di), hn::Zero(di), frame.levels[0].colours},
        hn::Set(df, kFar)};
    VU previous_colour = hn::Zero(du);
    bool previous_known = false;

    // The group's middle ray and how far its outer rays lie from it per
    // cell of distance, for leaving out stretches where no lane can paint.
    const int middle = column + count / 2;
    const float middle_x = frame.column_cos[middle] * frame.cos_heading - frame.column_sin[middle] * frame.sin_heading;
    const float middle_y = frame.column_cos[middle] * frame.sin_heading + frame.column_sin[middle] * frame.cos_heading;
    const float spread = (float(count) * 0.5f + 1.0f) * frame.pixel_angle;
    std::size_t next_check = 0;

    const std::span<const Step> steps = frame.steps;
    Sample next = previous;
    bool have_next = false;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const Step& step = steps[k];
        if (highest <= step.limit) break;
        if (k >= next_check) {
            // The stretch of steps from here within a few cells: where the
            // tallest terrain near its middle cannot rise above any lane's
            // painted rows, it is left out. The tallest near a block holds
            // for kNear cells around it: the stretch, the group's width and
            // the reach of the level's samples must lie within that.
            const std::size_t end = std::min(steps.size(), k + std::size_t(step.stretch));
            const Step& last = steps[end - 1];
            next_check = end;
            const float along = 0.5f * (last.distance - step.distance);
            const float margin = along + last.distance * spread + 1.5f * float(1 << last.level);
            if (margin <= kNear) {
                const float centre = step.distance + along;
                const int bx = int(std::floor((frame.x + middle_x * centre) * (1.0f / kNearBlock)));
                const int by = int(std::floor((frame.y + middle_y * centre) * (1.0f / kNearBlock)));
                const float tallest =
                    frame.near_tallest[std::size_t((by & (kNearBlocks - 1)) * kNearBlocks + (bx & (kNearBlocks - 1)))];
                const float top = std::min(step.reach - tallest * step.rise, last.reach - tallest * last.rise);
                if (float(highest) <= std::ceil(std::min(top, float(height)))) {
                    k = end - 1;
                    have_next = false;
                    previous.reach = hn::Set(df, kFar);
                    previous_known = false;
                    continue;
                }
            }
        }

        // This step's samples, and the next step's set going meanwhile
        // (their loads take a while).
        const Sample here = have_next ? next : sample_at(frame, step, rays);
        have_next = k + 1 < steps.size();
        if (have_next) next = sample_at(frame, steps[k + 1], rays);

        // The first row whose centre the terrain covers.
        const VI first =
            hn::ConvertTo(di, hn::Ceil(hn::Min(hn::Max(here.reach, hn::Zero(df)), hn::Set(df, float(height)))));
        const MI paints = hn::Lt(first, painted);
        if (hn::AllFalse(di, paints)) {
            previous = here;
            previous_known = false;
            continue;
        }
        const VU colour = colour_of(here.cells);
        if (!previous_known) previous_colour = colour_of(previous.cells);

        // Row r is painted where first <= r < painted.
        const int low = hn::GetLane(hn::MinOfLanes(di, hn::IfThenElse(paints, first, hn::Set(di, height))));
        const int high = hn::GetLane(hn::MaxOfLanes(di, hn::IfThenElseZero(paints, painted)));
        if (high - low == 1) {
            // One row: this step's colour (most steps far off paint so).
            const VI row = hn::Set(di, low);
            const MI mask = hn::AndNot(hn::Gt(first, row), hn::Gt(painted, row));
            hn::BlendedStore(colour, hn::RebindMask(du, mask), du, out + std::ptrdiff_t(low) * stride);
        } else {
            // In the colour between this step's (at its reach) and the
            // step's before (at its): the ground between the two samples.
            const VF span = hn::Max(hn::Sub(previous.reach, here.reach), hn::Set(df, 1e-3f));
            const VF per_row = hn::Div(weight_scale, span);
            const VF zero = hn::Zero(df);
            VF weight = hn::Mul(hn::Sub(hn::Set(df, float(low)), here.reach), per_row);
            const VU low_even = hn::And(colour, channels), low_odd = hn::And(hn::ShiftRight<8>(colour), channels);
            const VU high_even = hn::And(previous_colour, channels);
            const VU high_odd = hn::And(hn::ShiftRight<8>(previous_colour), channels);
            std::uint32_t* pixels = out + std::ptrdiff_t(low) * stride;
            for (int r = low; r < high; ++r, pixels += stride, weight = hn::Add(weight, per_row)) {
                const VI row = hn::Set(di, r);
                const MI mask = hn::AndNot(hn::Gt(first, row), hn::Gt(painted, row));
                const VU toward = hn::BitCast(du, hn::ConvertTo(di, hn::Min(hn::Max(weight, zero), weight_scale)));
                const VU rest = hn::Sub(whole, toward);
                const VU shade = hn::Or(mix(low_even, high_even, toward, rest),
                                        hn::ShiftLeft<8>(mix(low_odd, high_odd, toward, rest)));
                hn::BlendedStore(shade, hn::RebindMask(du, mask), du, pixels);
            }
        }
        previous = here;
        previous_colour = colour;
        previous_known = true;
        painted = hn::IfThenElse(paints, first, painted);
        highest = hn::GetLane(hn::MaxOfLanes(di, painted));
        if (highest == 0) break;
    }

    // The sky above.
    const VU sky = hn::Set(du, frame.sky);
    std::uint32_t* pixels = out;
    for (int r = 0; r < highest; ++r, pixels += stride)
        hn::BlendedStore(sky, hn::RebindMask(du, hn::Gt(painted, hn::Set(di, r))), du, pixels);
}

void draw_band(const Frame& frame, int first, int end, std::uint32_t* scratch) {
    const int lanes = int(hn::Lanes(DF()));
    for (int column = first; column < end; column += lanes) {
        const int count = std::min(lanes, end - column);
        if (count == lanes) {
            draw_group(frame, column, count, frame.out + column, frame.stride);
            continue;
        }
        // A narrower group draws beside the output, so that no store
        // reaches past the band.
        draw_group(frame, column, count, scratch, lanes);
        for (int r = 0; r < frame.height; ++r)
            std::memcpy(frame.out + std::ptrdiff_t(r) * frame.stride + column, scratch + std::ptrdiff_t(r) * lanes,
                        std::size_t(count) * sizeof(std::uint32_t));
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace smooth::detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace smooth::detail {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Half-precision conversion, which not every compiler's feature test names.
bool has_f16c() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}
#endif

// Whether this processor has what Highway compiles each x86 target for.
[[maybe_unused]] bool runs(std::int64_t target) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    const bool sse4 =
        __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
    const bool avx2 = sse4 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                      __builtin_cpu_supports("fma") && has_f16c();
    const bool avx3 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    if (target == HWY_SSE4) return sse4;
    if (target == HWY_AVX2) return avx2;
    if (target == HWY_AVX3) return avx3;
    return false;
#else
    // NEON on 64-bit ARM, SIMD in a WebAssembly module built with it: there
    // whenever the build has them.
    (void)target;
    return true;
#endif
}

}  // namespace

std::span<const Walk> walks() {
    static const std::vector<Walk> available = [] {
        std::vector<Walk> found;
        const auto offer = [&](std::int64_t target, const char* name, BandWalk walk) {
            if (runs(target)) found.push_back({name, walk});
        };
        (void)offer;
#if HWY_TARGETS & HWY_AVX3
        offer(HWY_AVX3, "AVX-512", N_AVX3::draw_band);
#endif
#if HWY_TARGETS & HWY_AVX2
        offer(HWY_AVX2, "AVX2", N_AVX2::draw_band);
#endif
#if HWY_TARGETS & HWY_NEON
        offer(HWY_NEON, "NEON", N_NEON::draw_band);
#endif
#if HWY_TARGETS & HWY_WASM
        offer(HWY_WASM, "WASM SIMD", N_WASM::draw_band);
#endif
#if HWY_TARGETS & HWY_SSE4
        offer(HWY_SSE4, "SSE4", N_SSE4::draw_band);
#endif
        // Highway's plain C++ target (one lane with compilers whose
        // emulation of 128-bit vectors it does not trust). The page's SIMD
        // module has none: its fallback is the module without SIMD.
#if HWY_TARGETS & HWY_EMU128
        found.push_back({"scalar", N_EMU128::draw_band});
#elif HWY_TARGETS & HWY_SCALAR
        found.push_back({"scalar", N_SCALAR::draw_band});
#endif
        return found;
    }();
    return available;
}

}  // namespace smooth::detail
#endif  // HWY_ONCE
