// The wide walk: the same rays, steps and samples as the plain walk,
// sixteen neighbouring columns at a time, one column to a lane, all taking
// their steps together. Painting is turned around: rather than a loop over
// rows inside each step, each step's sample gives the number of rows the
// terrain there would reach up to, and the rows between the column's last
// row and that are painted by masked stores along frame rows (sixteen
// columns of a frame row are sixteen bytes in a row). That is exact while
// the ray arithmetic cannot wrap (checked per frame); otherwise the plain
// walk draws the frame.
//
// With r rows painted, the row under test at step n has z_ray equal to
// z(n, r) = z_start + n * dslope * (vp_ang_x - 200 + r). The sample paints
// at step n when column_height > z(n, r), and then goes on up while
// z(n, r') <= column_height, so a step leaves the column with the larger
// of r and top(n) = floor((column_height - z(n, 0)) / (n * dslope)) + 1
// rows, at most 200. The one exception: where the terrain is exactly level
// with the ray of row top(n) - 1 and the column has that many rows, the
// strict test fails and the column keeps them.
//
// The walk is written once over Highway's portable vector operations; this
// file is compiled once per vector unit (foreach_target), and the sixteen
// columns take one, two or four vectors of 32-bit lanes; the loops over
// those vectors are unrolled, so that the vectors stay in registers.
#ifndef FLYOVER_RENDER_WIDE_ONCE
#define FLYOVER_RENDER_WIDE_ONCE

#include "program/render_wide/wide.h"

#include <cstdint>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "program/render/render.h"

// Only the vector units the dispatch below names are built (the baseline
// emulation is built too, as Highway needs it, but never used: the plain
// walk is the fallback).
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_AVX3_DL | HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)

static inline std::int32_t Wide_Signed(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// Steps 1..199 at index n - 1 (step 0 samples the viewpoint's own cell in
// every column, and is taken once per frame). The heights of step n + 4 are
// taken while step n is drawn, so that they are in memory when it comes; a
// ring of twice that keeps step n's cells for its colours meanwhile.
enum { WIDE_STEPS = 199, WIDE_AHEAD = 4, WIDE_COLUMNS = 16 };

// Per step n: curr_voxel_scale (n * dslope), and a bound for
// u = rise + scale, the rise from one row below the bottom row's ray: kept
// from 0 (a u below scale gives a top of 0) to the bound (from which on the
// top is 200; no scale divides it). Then an exact reciprocal: with
// 2^l >= scale and m = ceil(2^(25 + l) / scale), floor(u * m / 2^(25 + l))
// is floor(u / scale) for every u below 2^25; the shift is split between
// the even and the odd lanes' 64-bit products.
struct Wide_Step_Tables {
    std::int32_t scale[WIDE_STEPS];
    std::int32_t ceiling[WIDE_STEPS];
    // The reciprocal is kept in every lane of a 128-bit block, and loaded as
    // a vector: WebAssembly's compiler would make a widening multiply by a
    // splat into its 64-bit multiply, which is slow there.
    alignas(16) std::uint32_t reciprocal[WIDE_STEPS][4];
    int even_shift[WIDE_STEPS];
    int odd_shift[WIDE_STEPS];
};

static constexpr Wide_Step_Tables Wide_Tables_Of_Slope(std::int32_t slope) {
    Wide_Step_Tables tables{};
    for (int i = 0; i < WIDE_STEPS; i++) {
        const std::int32_t scale = (i + 1) * slope;
        int l = 0;
        while ((std::int64_t{1} << l) < scale) l++;
        tables.scale[i] = scale;
        tables.ceiling[i] = 200 * scale + scale / 2;
        const std::uint64_t power = std::uint64_t{1} << (25 + l);
        for (std::uint32_t& lane : tables.reciprocal[i])
            lane = static_cast<std::uint32_t>((power + static_cast<std::uint64_t>(scale) - 1) /
                                              static_cast<std::uint64_t>(scale));
        tables.even_shift[i] = 25 + l;
        tables.odd_shift[i] = 25 + l - 32;
    }
    return tables;
}

// Made by the compiler from the renderer's constant: ready before any frame.
// (Unread where no wide walk is built, as in the page's plain module.)
[[maybe_unused]] static constexpr Wide_Step_Tables wide_tables = Wide_Tables_Of_Slope(dslope);

// The samples of one step of sixteen columns.
struct Wide_Samples {
    alignas(64) std::int32_t cell[WIDE_COLUMNS];
    alignas(16) UCHAR height[WIDE_COLUMNS];
};

#endif  // FLYOVER_RENDER_WIDE_ONCE

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "program/render_wide/wide.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace render_wide {
namespace HWY_NAMESPACE {
#if HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
namespace hn = hwy::HWY_NAMESPACE;

// Sixteen columns in one vector (AVX-512), two (AVX2) or four (SSE4, NEON,
// WebAssembly);
// their bytes (rows and colours) always in one 128-bit vector.
constexpr std::size_t kColumns = WIDE_COLUMNS;
constexpr std::size_t kLanes = HWY_LANES(std::int32_t) < kColumns ? HWY_LANES(std::int32_t) : kColumns;
constexpr std::size_t kParts = kColumns / kLanes;
using DI = hn::Simd<std::int32_t, kLanes, 0>;
using DU = hn::Simd<std::uint32_t, kLanes, 0>;
using DU64 = hn::Simd<std::uint64_t, kLanes / 2, 0>;
using DB = hn::Simd<std::uint8_t, WIDE_COLUMNS, 0>;
using DS = hn::Simd<std::int8_t, WIDE_COLUMNS, 0>;
using VI = hn::Vec<DI>;
using VB = hn::Vec<DB>;
using VS = hn::Vec<DS>;
using MI = hn::Mask<DI>;

// Sixteen bytes of a map at the cells, with plain loads: on the machines
// measured a gather costs more than sixteen of them.
HWY_INLINE void Wide_Gather_Bytes(UCHAR* bytes, const UCHAR* map, const std::int32_t* cell) {
#pragma GCC unroll 8
    for (int j = 0; j < WIDE_COLUMNS; j += 2) {
        // Two cells to a load.
        std::uint64_t pair;
        std::memcpy(&pair, cell + j, 8);
        bytes[j] = map[static_cast<std::uint32_t>(pair)];
        bytes[j + 1] = map[static_cast<std::uint32_t>(pair >> 32)];
    }
}

// Takes the heights at the rays' positions, and keeps the cells for the
// colours, which only a step that paints needs.
HWY_INLINE void Wide_Sample(Wide_Samples* samples, const VI* x_ray, const VI* y_ray) {
    const DI di;
    const DU du;
#pragma GCC unroll 4
    for (std::size_t p = 0; p < kParts; p++) {
        const VI row = hn::And(hn::ShiftRight<3>(y_ray[p]), hn::Set(di, 511 << 9));
        const VI column = hn::And(hn::BitCast(di, hn::ShiftRight<12>(hn::BitCast(du, x_ray[p]))), hn::Set(di, 511));
        hn::Store(hn::Or(row, column), di, samples->cell + p * kLanes);
    }
    Wide_Gather_Bytes(samples->height, height_map_ptr, samples->cell);
}

// floor(u * reciprocal / 2^shift) in each lane, from the 64-bit products.
HWY_INLINE VI Wide_Quotient(VI u, hn::Vec<DU> reciprocal, int even_shift, int odd_shift) {
#if HWY_TARGET == HWY_WASM
    // WebAssembly widens two lanes' products at a time (extmul): its 64-bit
    // lane multiply, which MulEven takes, is many instructions on x86. The
    // quotients are in the products' high halves, shifted by odd_shift.
    (void)even_shift;
    const v128_t low = wasm_u64x2_extmul_low_u32x4(u.raw, reciprocal.raw);
    const v128_t high = wasm_u64x2_extmul_high_u32x4(u.raw, reciprocal.raw);
    return VI{wasm_u32x4_shr(wasm_i32x4_shuffle(low, high, 1, 3, 5, 7), odd_shift)};
#else
    const DI di;
    const DU du;
    const DU64 du64;
    const hn::Vec<DU> uu = hn::BitCast(du, u);
    // The even lanes' quotients end in the low halves of their products,
    // the odd lanes' in the high halves of theirs.
    const auto even = hn::ShiftRightSame(hn::MulEven(uu, reciprocal), even_shift);
    const auto odd = hn::ShiftRightSame(
        hn::MulEven(hn::BitCast(du, hn::ShiftRight<32>(hn::BitCast(du64, uu))), reciprocal), odd_shift);
    return hn::OddEven(hn::BitCast(di, odd), hn::BitCast(di, even));
#endif
}

// The columns' row counts (0..200) as sixteen bytes, column order kept.
template <std::size_t kCount>
HWY_INLINE hn::Vec<hn::Simd<std::uint8_t, kCount * kLanes, 0>> Wide_Bytes(const VI* v) {
    if constexpr (kCount == 1) {
        return hn::DemoteTo(hn::Simd<std::uint8_t, kLanes, 0>(), v[0]);
    } else {
        return hn::Combine(hn::Simd<std::uint8_t, kCount * kLanes, 0>(), Wide_Bytes<kCount / 2>(v + kCount / 2),
                           Wide_Bytes<kCount / 2>(v));
    }
}

// Sixteen pixels of a frame row, those under `mask` set to `colour`.
HWY_INLINE void Wide_Paint(VB colour, hn::Mask<DB> mask, UCHAR* pixels) {
    const DB db;
#if HWY_TARGET == HWY_AVX3
    hn::BlendedStore(colour, mask, db, pixels);
#else
    // Without byte-masked stores: the sixteen bytes are the frame's own, so
    // reading and writing back the others is safe.
    hn::StoreU(hn::IfThenElse(mask, colour, hn::LoadU(db, pixels)), db, pixels);
#endif
}

// Sixteen columns, the first looking along `first_ang`, straight into the
// frame from `dest_bottom` (their bottom-left pixel).
void Wide_Columns(UCHAR* dest_bottom, std::uint32_t x_start, std::uint32_t y_start, std::uint32_t first_ang,
                  const std::int32_t* ray_base) {
    const DI di;
    const DU du;
    const DB db;
    const DS ds;
    const hn::Simd<std::uint8_t, kLanes, 0> dpart;

    alignas(64) std::int32_t dx[WIDE_COLUMNS], dy[WIDE_COLUMNS];
    for (int j = 0; j < WIDE_COLUMNS; j++) {
        const int raycast_ang = Wide_Signed(first_ang - static_cast<std::uint32_t>(j));
        dx[j] = Wide_Signed(2u * static_cast<std::uint32_t>(COS_LOOK(raycast_ang)));
        dy[j] = Wide_Signed(2u * static_cast<std::uint32_t>(SIN_LOOK(raycast_ang)));
    }
    // The rays' positions at step 1; the additions wrap like the scalar ones.
    VI x_advance[kParts], y_advance[kParts], x_ray[kParts], y_ray[kParts], rows[kParts];
#pragma GCC unroll 4
    for (std::size_t p = 0; p < kParts; p++) {
        x_advance[p] = hn::Load(di, dx + p * kLanes);
        y_advance[p] = hn::Load(di, dy + p * kLanes);
        x_ray[p] = hn::Add(hn::Set(di, Wide_Signed(x_start)), x_advance[p]);
        y_ray[p] = hn::Add(hn::Set(di, Wide_Signed(y_start)), y_advance[p]);
        rows[p] = hn::Zero(di);  // curr_row of each column
    }
    Wide_Samples ahead[2 * WIDE_AHEAD];
    for (int k = 0; k < WIDE_AHEAD; k++) {
        Wide_Sample(&ahead[k], x_ray, y_ray);
#pragma GCC unroll 4
        for (std::size_t p = 0; p < kParts; p++) {
            x_ray[p] = hn::Add(x_ray[p], x_advance[p]);
            y_ray[p] = hn::Add(y_ray[p], y_advance[p]);
        }
    }

    const VI zero = hn::Zero(di);
    const VI one = hn::Set(di, 1);
    const VI full = hn::Set(di, 200);
    VB rows_bytes = hn::Zero(db);
    for (int i = 0; i < WIDE_STEPS; i++) {
        const Wide_Samples* samples = &ahead[i % (2 * WIDE_AHEAD)];
        const VI scale = hn::Set(di, wide_tables.scale[i]);
        const VI base = hn::Set(di, ray_base[i]);
        const VI ceiling = hn::Set(di, wide_tables.ceiling[i]);
        const hn::Vec<DU> reciprocal = hn::LoadDup128(du, wide_tables.reciprocal[i]);

        // Each column's rows after this step, from its rows before:
        // top = floor(u / scale), u = rise + scale, bounded as above (under
        // 2^25), through the reciprocal. Integers throughout.
        VI u[kParts], top[kParts];
#pragma GCC unroll 4
        for (std::size_t p = 0; p < kParts; p++) {
            const VI column_height =
                hn::ShiftLeft<15>(hn::PromoteTo(di, hn::LoadU(dpart, samples->height + p * kLanes)));
            u[p] = hn::Min(hn::Max(hn::Add(hn::Sub(column_height, base), scale), zero), ceiling);
            top[p] = Wide_Quotient(u[p], reciprocal, wide_tables.even_shift[i], wide_tables.odd_shift[i]);
        }

        if (i + WIDE_AHEAD < WIDE_STEPS) Wide_Sample(&ahead[(i + WIDE_AHEAD) % (2 * WIDE_AHEAD)], x_ray, y_ray);
#pragma GCC unroll 4
        for (std::size_t p = 0; p < kParts; p++) {
            x_ray[p] = hn::Add(x_ray[p], x_advance[p]);
            y_ray[p] = hn::Add(y_ray[p], y_advance[p]);
        }

        // Most steps paint nothing: one branch for all sixteen columns. The
        // exception only takes rows away, so it waits until some column
        // paints.
        VI after[kParts];
        MI paints[kParts];
        MI any_paints = hn::FirstN(di, 0);
#pragma GCC unroll 4
        for (std::size_t p = 0; p < kParts; p++) {
            after[p] = hn::Max(rows[p], top[p]);
            any_paints = hn::Or(any_paints, hn::Gt(after[p], rows[p]));
        }
        if (hn::AllFalse(di, any_paints)) continue;
        // Where the terrain is exactly level with the ray of row top - 1
        // and a column has top - 1 rows (so fewer than 200), it keeps them.
        any_paints = hn::FirstN(di, 0);
#pragma GCC unroll 4
        for (std::size_t p = 0; p < kParts; p++) {
            const MI level = hn::And(hn::Eq(hn::Sub(top[p], one), rows[p]), hn::Eq(hn::Mul(top[p], scale), u[p]));
            after[p] = hn::IfThenElse(level, rows[p], after[p]);
            paints[p] = hn::Gt(after[p], rows[p]);
            any_paints = hn::Or(any_paints, paints[p]);
        }
        if (hn::AllFalse(di, any_paints)) continue;
        alignas(16) UCHAR colours[WIDE_COLUMNS];
        Wide_Gather_Bytes(colours, color_map_ptr, samples->cell);
        const VB colour = hn::Load(db, colours);

        // The frame rows painted, from the lowest row any column paints to
        // the highest.
        int low = 200, high = 0;
#pragma GCC unroll 4
        for (std::size_t p = 0; p < kParts; p++) {
            const int part_low = hn::GetLane(hn::MinOfLanes(di, hn::IfThenElse(paints[p], rows[p], full)));
            const int part_high = hn::GetLane(hn::MaxOfLanes(di, hn::IfThenElseZero(paints[p], after[p])));
            low = part_low < low ? part_low : low;
            high = part_high > high ? part_high : high;
        }
        const VB after_bytes = Wide_Bytes<kParts>(after);
        // Row r is painted where rows <= r < after. The counts are compared
        // as signed bytes less 128: x86 and WebAssembly's engines on it
        // compare only signed bytes in one instruction.
        const VB bias = hn::Set(db, 0x80);
        const VS rows_less = hn::BitCast(ds, hn::Xor(rows_bytes, bias));
        const VS after_less = hn::BitCast(ds, hn::Xor(after_bytes, bias));
        // Four rows at a time (row 200 and above is no row: its mask is
        // empty, and it paints nothing over row 199): most steps paint
        // four rows or fewer, and a loop that varies less is predicted
        // better.
        for (int r0 = low; r0 < high; r0 += 4) {
#pragma GCC unroll 4
            for (int k = 0; k < 4; k++) {
                const int r = r0 + k;
                const VS row = hn::Set(ds, static_cast<std::int8_t>(r - 128));
                Wide_Paint(colour, hn::RebindMask(db, hn::AndNot(hn::Gt(rows_less, row), hn::Gt(after_less, row))),
                           dest_bottom - (r < 200 ? r : 199) * 320);
            }
        }
#pragma GCC unroll 4
        for (std::size_t p = 0; p < kParts; p++) rows[p] = after[p];
        rows_bytes = after_bytes;
        if (hn::AllTrue(db, hn::Eq(rows_bytes, hn::Set(db, 200)))) return;
    }
}

#endif
}  // namespace HWY_NAMESPACE
}  // namespace render_wide
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

typedef void (*Wide_Columns_Walk)(UCHAR* dest_bottom, std::uint32_t x_start, std::uint32_t y_start,
                                  std::uint32_t first_ang, const std::int32_t* ray_base);

// Each path's walk, where it is built for this kind of processor.
static Wide_Columns_Walk Wide_Walk(int path) {
    switch (path) {
#if HWY_TARGETS & HWY_AVX3
    case RENDER_PATH_AVX512: return render_wide::N_AVX3::Wide_Columns;
#endif
#if HWY_TARGETS & HWY_AVX2
    case RENDER_PATH_AVX2: return render_wide::N_AVX2::Wide_Columns;
#endif
#if HWY_TARGETS & HWY_SSE4
    case RENDER_PATH_SSE4: return render_wide::N_SSE4::Wide_Columns;
#endif
#if HWY_TARGETS & HWY_NEON
    case RENDER_PATH_NEON: return render_wide::N_NEON::Wide_Columns;
#endif
#if HWY_TARGETS & HWY_WASM
    case RENDER_PATH_WASM: return render_wide::N_WASM::Wide_Columns;
#endif
    default: return nullptr;
    }
}

const char* Render_Path_Name(int path) {
    switch (path) {
    case RENDER_PATH_PLAIN: return "plain";
    case RENDER_PATH_SSE4: return "SSE4";
    case RENDER_PATH_AVX2: return "AVX2";
    case RENDER_PATH_AVX512: return "AVX-512";
    case RENDER_PATH_NEON: return "NEON";
    case RENDER_PATH_WASM: return "WASM SIMD";
    default: return "unknown";
    }
}

// The processor features each x86 walk is compiled for, as one string of
// names, each followed by a space; "" when the processor has them all.
#if defined(__x86_64__) || defined(__i386__)
// Half-precision conversion, which not every compiler's feature test names.
static int Wide_Has_F16C(void) {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C) != 0;
}

static void Wide_Lacking(char* missing, const char* feature, int present) {
    if (present) return;
    std::strcat(missing, feature);
    std::strcat(missing, " ");
}
#endif

const char* Render_Path_Missing(int path) {
    static char missing[RENDER_PATHS][160];
    static int known = 0;
    if (!known) {
        known = 1;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        for (int p = RENDER_PATH_SSE4; p <= RENDER_PATH_AVX512; p++) {
            char* m = missing[p];
            Wide_Lacking(m, "sse4.1", __builtin_cpu_supports("sse4.1"));
            Wide_Lacking(m, "sse4.2", __builtin_cpu_supports("sse4.2"));
            Wide_Lacking(m, "pclmul", __builtin_cpu_supports("pclmul"));
            Wide_Lacking(m, "aes", __builtin_cpu_supports("aes"));
            if (p == RENDER_PATH_SSE4) continue;
            Wide_Lacking(m, "avx", __builtin_cpu_supports("avx"));
            Wide_Lacking(m, "avx2", __builtin_cpu_supports("avx2"));
            Wide_Lacking(m, "bmi", __builtin_cpu_supports("bmi"));
            Wide_Lacking(m, "bmi2", __builtin_cpu_supports("bmi2"));
            Wide_Lacking(m, "fma", __builtin_cpu_supports("fma"));
            Wide_Lacking(m, "f16c", Wide_Has_F16C());
            if (p == RENDER_PATH_AVX2) continue;
            Wide_Lacking(m, "avx512f", __builtin_cpu_supports("avx512f"));
            Wide_Lacking(m, "avx512vl", __builtin_cpu_supports("avx512vl"));
            Wide_Lacking(m, "avx512dq", __builtin_cpu_supports("avx512dq"));
            Wide_Lacking(m, "avx512bw", __builtin_cpu_supports("avx512bw"));
        }
        std::strcpy(missing[RENDER_PATH_NEON], "an ARM processor (NEON)");
        std::strcpy(missing[RENDER_PATH_WASM], "WebAssembly (the page's SIMD module)");
#elif defined(__aarch64__)
        for (int p = RENDER_PATH_SSE4; p <= RENDER_PATH_AVX512; p++) std::strcpy(missing[p], "an x86 processor");
        std::strcpy(missing[RENDER_PATH_WASM], "WebAssembly (the page's SIMD module)");
#elif defined(__wasm__)
        for (int p = RENDER_PATH_SSE4; p <= RENDER_PATH_AVX512; p++) std::strcpy(missing[p], "an x86 processor");
        std::strcpy(missing[RENDER_PATH_NEON], "an ARM processor (NEON)");
#ifndef __wasm_simd128__
        // The page's plain module, for browsers without SIMD.
        std::strcpy(missing[RENDER_PATH_WASM], "a module built with WebAssembly SIMD (-msimd128)");
#endif
#else
        for (int p = RENDER_PATH_SSE4; p < RENDER_PATHS; p++) std::strcpy(missing[p], "a vector unit this build knows");
#endif
        // A walk the build left out (an old compiler) cannot run either.
        for (int p = RENDER_PATH_SSE4; p < RENDER_PATHS; p++)
            if (!missing[p][0] && !Wide_Walk(p)) std::strcpy(missing[p], "a build with this walk");
        // The trailing space goes.
        for (int p = 0; p < RENDER_PATHS; p++) {
            const std::size_t length = std::strlen(missing[p]);
            if (length && missing[p][length - 1] == ' ') missing[p][length - 1] = 0;
        }
    }
    if (path < 0 || path >= RENDER_PATHS) return "a walk of that number";
    return missing[path];
}

static int render_path = -1;

int Render_Path(void) {
    if (render_path < 0) {
        render_path = RENDER_PATH_PLAIN;
        for (const int path :
             {RENDER_PATH_AVX512, RENDER_PATH_AVX2, RENDER_PATH_NEON, RENDER_PATH_WASM, RENDER_PATH_SSE4}) {
            if (!Render_Path_Missing(path)[0]) {
                render_path = path;
                break;
            }
        }
    }
    return render_path;
}

int Render_Use_Path(int path) {
    if (Render_Path_Missing(path)[0]) return 0;
    render_path = path;
    return 1;
}

// Draws the frame with the walk in use when that is a wide one and the
// frame's ray arithmetic cannot wrap; 0 when the plain walk must draw it.
static int Render_Terrain_Wide(int vp_x, int vp_y, int vp_z, int vp_ang_x, int vp_ang_y, UCHAR* dest_buffer) {
    const Wide_Columns_Walk walk = Wide_Walk(Render_Path());
    if (!walk) return 0;
    const std::uint32_t x_start = static_cast<std::uint32_t>(vp_x) << 12;
    const std::uint32_t y_start = static_cast<std::uint32_t>(vp_y) << 12;
    const std::int32_t z_start = Wide_Signed(static_cast<std::uint32_t>(vp_z) << 12);
    // z(n, r) for steps up to 200 and rows up to 200 is linear in each, so
    // its corners bound it; within +-2^30 nothing wraps, and a rise never
    // overflows.
    const std::int64_t base = z_start;
    const std::int64_t per_row_step = static_cast<std::int64_t>(dslope) * 200;
    const std::int64_t corners[3] = {base, base + per_row_step * (static_cast<std::int64_t>(vp_ang_x) - 200),
                                     base + per_row_step * static_cast<std::int64_t>(vp_ang_x)};
    const std::int64_t limit = std::int64_t{1} << 30;
    for (const std::int64_t corner : corners)
        if (corner <= -limit || corner >= limit) return 0;

    // Step 0 samples the viewpoint's own cell in every column, with no row
    // spacing: above the eye, it fills the frame.
    const int own_cell = ((Wide_Signed(y_start) >> 12) & 511) * 512 + ((Wide_Signed(x_start) >> 12) & 511);
    if ((static_cast<std::int32_t>(height_map_ptr[own_cell]) << 15) > z_start) {
        std::memset(dest_buffer, color_map_ptr[own_cell], 320 * 200);
        return 1;
    }

    // z(n, 0), the ray of the bottom row, for steps 1..199.
    std::int32_t ray_base[WIDE_STEPS];
    const std::int32_t dz = dslope * (vp_ang_x - 200);
    for (int i = 0; i < WIDE_STEPS; i++) ray_base[i] = z_start + (i + 1) * dz;

    const std::uint32_t raycast_ang = static_cast<std::uint32_t>(vp_ang_y) + 160u;
    for (int curr_column = 0; curr_column < 320; curr_column += WIDE_COLUMNS)
        walk(dest_buffer + 199 * 320 + curr_column, x_start, y_start,
             raycast_ang - static_cast<std::uint32_t>(curr_column), ray_base);
    return 1;
}

void Render_View(int vp_x, int vp_y, int vp_z, int vp_ang_x, int vp_ang_y, UCHAR* dest_buffer) {
    if (Render_Terrain_Wide(vp_x, vp_y, vp_z, vp_ang_x, vp_ang_y, dest_buffer)) return;
    Render_Terrain(vp_x, vp_y, vp_z, vp_ang_x, vp_ang_y, dest_buffer);
}

#endif  // HWY_ONCE
