#include "render/render.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define RENDER_WIDE_PATH 1
#endif

std::int32_t cos_look[1920];
std::int32_t sin_look[1920];
const std::int32_t dslope = 819;

void Build_Tables(void) {
    for (int curr_angle = 0; curr_angle < 1920; curr_angle++) {
        // The constant is the decimal 6.2831853, not 2 pi: the tables rest on it.
        const double angle_rad = (curr_angle * 6.2831853) / 1920;
        cos_look[curr_angle] = static_cast<std::int32_t>(std::cos(angle_rad) * 4096);
        sin_look[curr_angle] = static_cast<std::int32_t>(std::sin(angle_rad) * 4096);
    }
}

static int Angle_Index(int theta) {
    if (theta < 0) {
        if (theta >= -1920) return theta + 1920;
    } else if (theta >= 1920) {
        if (theta < 3840) return theta - 1920;
    } else {
        return theta;
    }
    return (theta % 1920 + 1920) % 1920;
}

int SIN_LOOK(int theta) { return sin_look[Angle_Index(theta)]; }
int COS_LOOK(int theta) { return cos_look[Angle_Index(theta)]; }

// The ray arithmetic is 32-bit two's complement throughout: it is done in
// unsigned 32-bit words, which wrap, and read back as signed where the
// original compares or shifts. Any pitch stays defined that way.
static inline std::int32_t Signed(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// One column, step by step as the renderer is defined: from the bottom pixel
// `dest`, `row_step` bytes between rows (-320 in the frame, 1 in a column
// buffer). Returns the number of rows painted.
static int Render_Column(UCHAR* dest, int row_step, std::uint32_t x_ray, std::uint32_t y_ray,
                         std::uint32_t z_ray, std::uint32_t dx, std::uint32_t dy, std::uint32_t dz) {
    const std::uint32_t slope = static_cast<std::uint32_t>(dslope);
    std::uint32_t curr_voxel_scale = 0;
    int curr_row = 0;
    std::ptrdiff_t dest_offset = 0;

    for (int curr_step = 0; curr_step < 200; curr_step++) {
        const int xr = (Signed(x_ray) >> 12) & 511;
        const int yr = (Signed(y_ray) >> 12) & 511;
        const int map_addr = (yr << 9) + xr;
        const std::int32_t column_height = static_cast<std::int32_t>(height_map_ptr[map_addr]) << 15;

        if (column_height > Signed(z_ray)) {
            const UCHAR color = color_map_ptr[map_addr];
            for (;;) {
                dest[dest_offset] = color;
                dz += slope;
                z_ray += curr_voxel_scale;
                curr_row++;
                if (curr_row == 200) return curr_row;
                dest_offset += row_step;
                if (Signed(z_ray) > column_height) break;
            }
        }
        x_ray += dx;
        y_ray += dy;
        z_ray += dz;
        curr_voxel_scale += slope;
    }
    return curr_row;
}

static void Render_Terrain_Plain(std::uint32_t x_start, std::uint32_t y_start, std::uint32_t z_start,
                                 std::uint32_t dz_start, int vp_ang_y, UCHAR* dest_buffer) {
    dest_buffer += 199 * 320;
    int raycast_ang = Signed(static_cast<std::uint32_t>(vp_ang_y) + 160u);
    for (int curr_column = 0; curr_column < 320; curr_column++) {
        const std::uint32_t dx = 2u * static_cast<std::uint32_t>(COS_LOOK(raycast_ang));
        const std::uint32_t dy = 2u * static_cast<std::uint32_t>(SIN_LOOK(raycast_ang));
        Render_Column(dest_buffer, -320, x_start, y_start, z_start, dx, dy, dz_start);
        dest_buffer++;
        raycast_ang = Signed(static_cast<std::uint32_t>(raycast_ang) - 1u);
    }
}

#ifdef RENDER_WIDE_PATH
// The wide walk: the same rays, steps and samples, with the arithmetic done
// sixteen steps at a time in AVX-512 lanes. Painting is turned around:
// rather than a loop over rows inside a loop over steps, each step's sample
// gives the number of rows the terrain there would reach up to, and the rows
// painted after each step are the running maximum of those. That is exact
// while the ray arithmetic cannot wrap (checked per frame); otherwise, and on
// processors without AVX-512, the plain walk draws the frame.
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
// Per column: the samples (taken while the column before is walked), the
// rows after each step, and the runs of rows each painting step fills, kept
// in a contiguous column buffer; every sixteen columns the buffers are
// turned into frame rows.
#define WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 headers start some intrinsics from a self-initialised
// "undefined" vector, which its own flow analysis then reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// Chunks of sixteen steps from step 1 cover steps 1..208 (step 0 is the
// same for every column). Per-step arrays are indexed from step 1, so that
// each chunk is one aligned vector.
enum { WIDE_LANES = 16, WIDE_STEPS = 208, WIDE_RUNS = 200 + WIDE_LANES, COLUMN_ROOM = 256 };

// Per step n (at index n - 1): curr_voxel_scale, and the bounds that the
// division is clamped to: below -scale every result is the same, and from
// 200 * scale - 1 up the step reaches all 200 rows. Steps from 200 on are
// clamped to paint nothing.
alignas(64) static std::int32_t wide_scale[WIDE_STEPS];
alignas(64) static std::int32_t wide_low[WIDE_STEPS];
alignas(64) static std::int32_t wide_high[WIDE_STEPS];
alignas(64) static float wide_inverse[WIDE_STEPS];
// The float walk's bounds: a rise between them gives a quotient + 1 from
// about 0.5 to 200.5, and a rise outside is as good as the bound.
alignas(64) static std::int32_t wide_floor[WIDE_STEPS];
alignas(64) static std::int32_t wide_ceiling[WIDE_STEPS];

static int Wide_Tables(void) {
    for (int i = 0; i < WIDE_STEPS; i++) {
        const int n = i + 1;
        const std::int32_t scale = n * dslope;
        wide_scale[i] = scale;
        wide_low[i] = -scale;
        wide_high[i] = n < 200 ? 200 * scale - 1 : -scale;
        wide_inverse[i] = 1.0f / static_cast<float>(scale);
        wide_floor[i] = -(scale / 2);
        wide_ceiling[i] = n < 200 ? 199 * scale + scale / 2 : -(scale / 2);
    }
    return 1;
}

static int Wide_Available(void) {
    static const int available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                 __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                                 Wide_Tables();
    return available;
}

// The running maximum over the sixteen lanes (every value is at least 0).
WIDE_TARGET static inline __m512i Wide_Running_Max(__m512i top) {
    const __m512i zero = _mm512_setzero_si512();
    top = _mm512_max_epi32(top, _mm512_alignr_epi32(top, zero, 15));
    top = _mm512_max_epi32(top, _mm512_alignr_epi32(top, zero, 14));
    top = _mm512_max_epi32(top, _mm512_alignr_epi32(top, zero, 12));
    return _mm512_max_epi32(top, _mm512_alignr_epi32(top, zero, 8));
}

// Map cells of steps 1..208 of one column's ray. The vector additions wrap
// like the scalar ones.
WIDE_TARGET static void Wide_Addresses(std::int32_t* step_addr, std::uint32_t x_start, std::uint32_t y_start,
                                       std::uint32_t dx, std::uint32_t dy) {
    const __m512i lane = _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    __m512i x_ray = _mm512_add_epi32(_mm512_set1_epi32(Signed(x_start)), _mm512_mullo_epi32(lane, _mm512_set1_epi32(Signed(dx))));
    __m512i y_ray = _mm512_add_epi32(_mm512_set1_epi32(Signed(y_start)), _mm512_mullo_epi32(lane, _mm512_set1_epi32(Signed(dy))));
    const __m512i x_advance = _mm512_set1_epi32(Signed(dx * WIDE_LANES));
    const __m512i y_advance = _mm512_set1_epi32(Signed(dy * WIDE_LANES));
    for (int i = 0; i < WIDE_STEPS; i += WIDE_LANES) {
        const __m512i map_addr =
            _mm512_or_si512(_mm512_and_si512(_mm512_srai_epi32(y_ray, 3), _mm512_set1_epi32(511 << 9)),
                            _mm512_and_si512(_mm512_srli_epi32(x_ray, 12), _mm512_set1_epi32(511)));
        _mm512_store_si512(step_addr + i, map_addr);
        x_ray = _mm512_add_epi32(x_ray, x_advance);
        y_ray = _mm512_add_epi32(y_ray, y_advance);
    }
}

// Height samples of sixteen steps, with plain loads: on this kind of machine
// a gather costs more than sixteen of them.
static inline void Wide_Sample(UCHAR* step_sample, const std::int32_t* step_addr) {
    for (int j = 0; j < WIDE_LANES; j++) step_sample[j] = height_map_ptr[step_addr[j]];
}

// Rows painted after each of sixteen steps, worked out exactly: q and its
// remainder in integers, and the steps where the terrain is level with the
// row under test settled one by one. For chunks whose float quotients come
// too close to a whole number to trust.
WIDE_TARGET __attribute__((noinline)) static __m512i Wide_Exact_Rows(__m512i rise, int i, __m512i carry) {
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i full = _mm512_set1_epi32(200);
    const __m512i scale = _mm512_load_si512(wide_scale + i);
    rise = _mm512_min_epi32(_mm512_max_epi32(rise, _mm512_load_si512(wide_low + i)), _mm512_load_si512(wide_high + i));
    __m512i q = _mm512_cvt_roundps_epi32(
        _mm512_fmsub_ps(_mm512_cvtepi32_ps(rise), _mm512_load_ps(wide_inverse + i), _mm512_set1_ps(1e-4f)),
        _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    __m512i rem = _mm512_sub_epi32(rise, _mm512_mullo_epi32(q, scale));
    const __mmask16 over = _mm512_cmpge_epi32_mask(rem, scale);
    q = _mm512_mask_add_epi32(q, over, q, one);
    rem = _mm512_mask_sub_epi32(rem, over, rem, scale);
    __m512i top = _mm512_add_epi32(q, one);
    const __mmask16 exact = _mm512_testn_epi32_mask(rem, rem);

    // Where the terrain is exactly level with the row under test the strict
    // test fails and the column keeps its rows: that step's top is q, not
    // q + 1. Settled from the first such step on.
    __m512i rows = _mm512_max_epi32(Wide_Running_Max(top), carry);
    __m512i before = _mm512_alignr_epi32(rows, carry, 15);
    __mmask16 settled = 0;
    for (;;) {
        const __mmask16 level =
            _mm512_mask_cmpeq_epi32_mask(exact & ~settled & _mm512_cmplt_epi32_mask(before, full), q, before);
        if (!level) return rows;
        const __mmask16 first = static_cast<__mmask16>(level & -level);
        settled |= first;
        top = _mm512_mask_mov_epi32(top, first, q);
        rows = _mm512_max_epi32(Wide_Running_Max(top), carry);
        before = _mm512_alignr_epi32(rows, carry, 15);
    }
}

// One column into `column` (row 0 at the bottom, contiguous), from its
// samples; meanwhile the next column's samples are taken. Its first
// `sampled` steps are sampled already; the next column's are taken as far
// as this one goes and a chunk further, and `next_sampled` says how far.
// Returns the rows painted. `ray_base` holds z(n, 0) for every step from 1.
WIDE_TARGET static int Wide_Column(UCHAR* column, const std::int32_t* step_addr, UCHAR* step_sample, int sampled,
                                   const std::int32_t* next_addr, UCHAR* next_sample, int* next_sampled,
                                   const std::int32_t* ray_base) {
    // A run: the row it starts at (bits 18 up) and its map cell. Runs of
    // more than 16 rows are listed again, with the row after their last.
    alignas(64) std::int32_t runs[WIDE_RUNS];
    alignas(64) std::int32_t long_runs[WIDE_RUNS];
    alignas(64) std::int32_t long_ends[WIDE_RUNS];
    int run_count = 0;
    int long_count = 0;
    const __m512i run_room = _mm512_set1_epi32(16);

    const __m512 margin = _mm512_set1_ps(1e-4f);
    const __m512i last_lane = _mm512_set1_epi32(WIDE_LANES - 1);
    __m512i carry = _mm512_setzero_si512();
    int curr_row = 0;
    int i = 0;

    while (i < WIDE_STEPS) {
        if (i >= sampled) Wide_Sample(step_sample + i, step_addr + i);
        const __m512i column_height = _mm512_slli_epi32(
            _mm512_cvtepu8_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(step_sample + i))), 15);
        const __m512i rise = _mm512_sub_epi32(column_height, _mm512_load_si512(ray_base + i));
        const __m512i bounded = _mm512_min_epi32(_mm512_max_epi32(rise, _mm512_load_si512(wide_floor + i)),
                                                 _mm512_load_si512(wide_ceiling + i));

        // top = floor(rise / scale) + 1, at least 0 and at most 200. The
        // float value is within 4e-5 of the true quotient; when no whole
        // number lies within 1e-4 of it, its floor is the true floor and
        // the division is not exact.
        const __m512 quotient =
            _mm512_fmadd_ps(_mm512_cvtepi32_ps(bounded), _mm512_load_ps(wide_inverse + i), _mm512_set1_ps(1.0f));
        const __m512i top = _mm512_cvt_roundps_epi32(_mm512_sub_ps(quotient, margin),
                                                     _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m512i above = _mm512_cvt_roundps_epi32(_mm512_add_ps(quotient, margin),
                                                       _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        __m512i rows;
        if (_mm512_cmpneq_epi32_mask(top, above)) {
            rows = Wide_Exact_Rows(rise, i, carry);
        } else {
            // The chunk's own running maximum does not wait for the rows
            // painted before it; only one maximum does.
            rows = _mm512_max_epi32(Wide_Running_Max(top), carry);
        }
        const __m512i before = _mm512_alignr_epi32(rows, carry, 15);

        // The steps that paint, as runs.
        const __mmask16 paints = _mm512_cmpgt_epi32_mask(rows, before);
        const __m512i run = _mm512_or_si512(_mm512_slli_epi32(before, 18), _mm512_load_si512(step_addr + i));
        _mm512_storeu_si512(runs + run_count, _mm512_maskz_compress_epi32(paints, run));
        run_count += __builtin_popcount(paints);
        const __mmask16 long_paints = _mm512_mask_cmpgt_epi32_mask(paints, _mm512_sub_epi32(rows, before), run_room);
        if (long_paints) {
            _mm512_storeu_si512(long_runs + long_count, _mm512_maskz_compress_epi32(long_paints, run));
            _mm512_storeu_si512(long_ends + long_count, _mm512_maskz_compress_epi32(long_paints, rows));
            long_count += __builtin_popcount(long_paints);
        }
        carry = _mm512_permutexvar_epi32(last_lane, rows);

        Wide_Sample(next_sample + i, next_addr + i);
        i += WIDE_LANES;
        curr_row = _mm_cvtsi128_si32(_mm512_castsi512_si128(carry));
        if (curr_row == 200) break;
    }
    if (i < WIDE_STEPS) {
        Wide_Sample(next_sample + i, next_addr + i);
        i += WIDE_LANES;
    }
    *next_sampled = i;

    // Each run's first sixteen rows, in order: a store may run past the run
    // into rows that a later run (or nothing) owns. Then the rest of the
    // long runs, the last store of each ending where the run ends.
    for (int run = 0; run < run_count; run++) {
        const __m128i color = _mm_set1_epi8(static_cast<char>(color_map_ptr[runs[run] & 0x3FFFF]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(column + (runs[run] >> 18)), color);
    }
    for (int run = 0; run < long_count; run++) {
        const __m128i color = _mm_set1_epi8(static_cast<char>(color_map_ptr[long_runs[run] & 0x3FFFF]));
        const int end = long_ends[run];
        for (int row = (long_runs[run] >> 18) + 16; row < end; row += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(column + (row < end - 16 ? row : end - 16)), color);
    }
    return curr_row;
}

// Sixteen columns from their buffers into the frame: a 16 x 16 byte
// transpose per band of rows, each frame row stored where its columns were
// painted and left alone elsewhere.
WIDE_TARGET static void Wide_Store_Columns(UCHAR* dest_bottom, UCHAR (*columns)[COLUMN_ROOM], const UCHAR* rows_painted) {
    const __m128i painted = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows_painted));
    int top = 0;
    for (int c = 0; c < 16; c++) top = rows_painted[c] > top ? rows_painted[c] : top;
    for (int band = 0; band < top; band += 16) {
        __m128i v[16], t[16];
        for (int c = 0; c < 16; c++) v[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns[c] + band));
        // Four perfect shuffles of 16 rows of 16 bytes transpose them.
        for (int round = 0; round < 4; round++) {
            for (int i = 0; i < 8; i++) {
                t[2 * i] = _mm_unpacklo_epi8(v[i], v[i + 8]);
                t[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + 8]);
            }
            for (int i = 0; i < 16; i++) v[i] = t[i];
        }
        const int rows = top - band < 16 ? top - band : 16;
        for (int i = 0; i < rows; i++) {
            const __mmask16 mask = _mm_cmpgt_epu8_mask(painted, _mm_set1_epi8(static_cast<char>(band + i)));
            _mm_mask_storeu_epi8(dest_bottom - (band + i) * 320, mask, v[i]);
        }
    }
}

// The whole frame, or 0 when the wide walk cannot draw it exactly.
WIDE_TARGET static int Render_Terrain_Wide(std::uint32_t x_start, std::uint32_t y_start, std::int32_t z_start,
                                           int vp_ang_x, int vp_ang_y, UCHAR* dest_buffer) {
    if (!Wide_Available()) return 0;
    // z(n, r) for steps up to 200 and rows up to 200 is linear in each, so
    // its corners bound it; within +-2^30 nothing wraps, and a rise never
    // overflows.
    const std::int64_t base = z_start;
    const std::int64_t per_row_step = static_cast<std::int64_t>(dslope) * 200;
    const std::int64_t corners[2] = {base + per_row_step * (static_cast<std::int64_t>(vp_ang_x) - 200),
                                     base + per_row_step * static_cast<std::int64_t>(vp_ang_x)};
    const std::int64_t limit = std::int64_t{1} << 30;
    if (base <= -limit || base >= limit) return 0;
    for (const std::int64_t corner : corners)
        if (corner <= -limit || corner >= limit) return 0;

    // Step 0 samples the viewpoint's own cell in every column, with no row
    // spacing: above the eye, it fills the frame.
    const int own_cell = ((Signed(y_start) >> 12) & 511) * 512 + ((Signed(x_start) >> 12) & 511);
    if ((static_cast<std::int32_t>(height_map_ptr[own_cell]) << 15) > z_start) {
        std::memset(dest_buffer, color_map_ptr[own_cell], 320 * 200);
        return 1;
    }

    alignas(64) std::int32_t ray_base[WIDE_STEPS];
    const std::int32_t dz = dslope * (vp_ang_x - 200);
    // Past step 199 the ray is far above any terrain: those lanes paint nothing.
    for (int i = 0; i < WIDE_STEPS; i++) ray_base[i] = i + 1 < 200 ? z_start + (i + 1) * dz : 1 << 30;

    // Column c's samples are taken while column c - 1 is drawn.
    alignas(64) std::int32_t step_addr[2][WIDE_STEPS];
    alignas(64) UCHAR step_sample[2][WIDE_STEPS];
    alignas(64) UCHAR columns[16][COLUMN_ROOM];
    alignas(16) UCHAR rows_painted[16];
    UCHAR* dest_bottom = dest_buffer + 199 * 320;
    std::uint32_t raycast_ang = static_cast<std::uint32_t>(vp_ang_y) + 160u;
    Wide_Addresses(step_addr[0], x_start, y_start, 2u * static_cast<std::uint32_t>(COS_LOOK(Signed(raycast_ang))),
                   2u * static_cast<std::uint32_t>(SIN_LOOK(Signed(raycast_ang))));
    int sampled[2] = {0, 0};
    for (int curr_column = 0; curr_column < 320; curr_column++) {
        const int now = curr_column & 1;
        // The ray after the last column is sampled too, and not drawn.
        const std::uint32_t next_ang = raycast_ang - 1u;
        Wide_Addresses(step_addr[!now], x_start, y_start, 2u * static_cast<std::uint32_t>(COS_LOOK(Signed(next_ang))),
                       2u * static_cast<std::uint32_t>(SIN_LOOK(Signed(next_ang))));
        rows_painted[curr_column & 15] = static_cast<UCHAR>(Wide_Column(columns[curr_column & 15], step_addr[now],
                                                                        step_sample[now], sampled[now], step_addr[!now],
                                                                        step_sample[!now], &sampled[!now], ray_base));
        raycast_ang = next_ang;
        if ((curr_column & 15) == 15) Wide_Store_Columns(dest_bottom + (curr_column - 15), columns, rows_painted);
    }
    return 1;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

void Render_Terrain(int vp_x, int vp_y, int vp_z, int vp_ang_x, int vp_ang_y, UCHAR* dest_buffer) {
    const std::uint32_t x_start = static_cast<std::uint32_t>(vp_x) << 12;
    const std::uint32_t y_start = static_cast<std::uint32_t>(vp_y) << 12;
    const std::uint32_t z_start = static_cast<std::uint32_t>(vp_z) << 12;
    const std::uint32_t dz_start = static_cast<std::uint32_t>(dslope) * (static_cast<std::uint32_t>(vp_ang_x) - 200u);
#ifdef RENDER_WIDE_PATH
    if (Render_Terrain_Wide(x_start, y_start, Signed(z_start), vp_ang_x, vp_ang_y, dest_buffer)) return;
#endif
    Render_Terrain_Plain(x_start, y_start, z_start, dz_start, vp_ang_y, dest_buffer);
}
