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

// The walk as the renderer is defined, one column at a time.
static void Render_Terrain_Plain(int vp_x, int vp_y, int vp_z, int vp_ang_x, int vp_ang_y, UCHAR* dest_buffer) {
    const std::uint32_t x_start = static_cast<std::uint32_t>(vp_x) << 12;
    const std::uint32_t y_start = static_cast<std::uint32_t>(vp_y) << 12;
    const std::uint32_t z_start = static_cast<std::uint32_t>(vp_z) << 12;
    const std::uint32_t slope = static_cast<std::uint32_t>(dslope);
    const std::uint32_t dz_start = slope * (static_cast<std::uint32_t>(vp_ang_x) - 200u);

    dest_buffer += 199 * 320;
    int raycast_ang = Signed(static_cast<std::uint32_t>(vp_ang_y) + 160u);

    for (int curr_column = 0; curr_column < 320; curr_column++) {
        std::uint32_t x_ray = x_start;
        std::uint32_t y_ray = y_start;
        std::uint32_t z_ray = z_start;
        const std::uint32_t dx = 2u * static_cast<std::uint32_t>(COS_LOOK(raycast_ang));
        const std::uint32_t dy = 2u * static_cast<std::uint32_t>(SIN_LOOK(raycast_ang));
        std::uint32_t dz = dz_start;
        std::uint32_t curr_voxel_scale = 0;
        int curr_row = 0;
        int dest_offset = 0;  // from this column's bottom pixel, upwards

        for (int curr_step = 0; curr_step < 200; curr_step++) {
            const int xr = (Signed(x_ray) >> 12) & 511;
            const int yr = (Signed(y_ray) >> 12) & 511;
            const int map_addr = (yr << 9) + xr;
            const std::int32_t column_height = static_cast<std::int32_t>(height_map_ptr[map_addr]) << 15;

            if (column_height > Signed(z_ray)) {
                const UCHAR color = color_map_ptr[map_addr];
                for (;;) {
                    dest_buffer[dest_offset] = color;
                    dz += slope;
                    z_ray += curr_voxel_scale;
                    curr_row++;
                    if (curr_row == 200) goto column_done;
                    dest_offset -= 320;
                    if (Signed(z_ray) > column_height) break;
                }
            }
            x_ray += dx;
            y_ray += dy;
            z_ray += dz;
            curr_voxel_scale += slope;
        }
    column_done:
        dest_buffer++;
        raycast_ang = Signed(static_cast<std::uint32_t>(raycast_ang) - 1u);
    }
}

#ifdef RENDER_WIDE_PATH
// The wide walk: the same rays, steps and samples, sixteen neighbouring
// columns at a time in AVX-512 lanes, one column to a lane, all taking their
// steps together. Painting is turned around: rather than a loop over rows
// inside each step, each step's sample gives the number of rows the terrain
// there would reach up to, and the rows between the column's last row and
// that are painted by masked stores along frame rows (sixteen columns of a
// frame row are sixteen bytes in a row). That is exact while the ray
// arithmetic cannot wrap (checked per frame); otherwise, and on processors
// without AVX-512, the plain walk draws the frame.
//
// With r rows painted, the row under test at step n has z_ray equal to
// z(n, r) = z_start + n * dslope * (vp_ang_x - 200 + r). The sample paints
// at step n when column_height > z(n, r), and then goes on up while
// z(n, r') <= column_height, so a step leaves the column with the larger
// of r and top(n) = floor((column_height - z(n, 0)) / (n * dslope)) + 1
// rows, at most 200. The one exception: where the terrain is exactly level
// with the ray of row top(n) - 1 and the column has that many rows, the
// strict test fails and the column keeps them.
#define WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 headers start some intrinsics from a self-initialised
// "undefined" vector, which its own flow analysis then reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// Steps 1..199 at index n - 1 (step 0 samples the viewpoint's own cell in
// every column, and is taken once per frame). The samples of step n + 4 are
// taken while step n is drawn, so that they are in memory when it comes.
enum { WIDE_STEPS = 199, WIDE_AHEAD = 4 };

// Per step n: curr_voxel_scale (n * dslope), and a bound for
// u = rise + scale, the rise from one row below the bottom row's ray: kept
// from 0 (a u below scale gives a top of 0) to the bound (from which on the
// top is 200; no scale divides it). Then an exact reciprocal: with
// 2^l >= scale and m = ceil(2^(25 + l) / scale), floor(u * m / 2^(25 + l))
// is floor(u / scale) for every u below 2^25; the shift is split between
// the even and the odd lanes' 64-bit products.
static std::int32_t wide_scale[WIDE_STEPS];
static std::int32_t wide_ceiling[WIDE_STEPS];
static std::uint32_t wide_reciprocal[WIDE_STEPS];
static std::uint64_t wide_even_shift[WIDE_STEPS];
static std::uint64_t wide_odd_shift[WIDE_STEPS];

static int Wide_Tables(void) {
    for (int i = 0; i < WIDE_STEPS; i++) {
        const std::int32_t scale = (i + 1) * dslope;
        int l = 0;
        while ((std::int64_t{1} << l) < scale) l++;
        wide_scale[i] = scale;
        wide_ceiling[i] = 200 * scale + scale / 2;
        const std::uint64_t power = std::uint64_t{1} << (25 + l);
        wide_reciprocal[i] = static_cast<std::uint32_t>((power + static_cast<std::uint64_t>(scale) - 1) /
                                                        static_cast<std::uint64_t>(scale));
        wide_even_shift[i] = static_cast<std::uint64_t>(25 + l);
        wide_odd_shift[i] = static_cast<std::uint64_t>(25 + l - 32);
    }
    return 1;
}

static int Wide_Available(void) {
    static const int available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                 __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                                 Wide_Tables();
    return available;
}

// The samples of one step of sixteen columns.
struct Wide_Samples {
    alignas(16) UCHAR height[16];
    alignas(16) UCHAR color[16];
};

// Takes the samples at the rays' positions, with plain loads: on this kind
// of machine a gather costs more than sixteen of them.
WIDE_TARGET static inline void Wide_Sample(Wide_Samples* samples, __m512i x_ray, __m512i y_ray) {
    alignas(64) std::int32_t map_addr[16];
    _mm512_store_si512(map_addr, _mm512_or_si512(_mm512_and_si512(_mm512_srai_epi32(y_ray, 3), _mm512_set1_epi32(511 << 9)),
                                                 _mm512_and_si512(_mm512_srli_epi32(x_ray, 12), _mm512_set1_epi32(511))));
    const UCHAR* height = height_map_ptr;
    const UCHAR* color = color_map_ptr;
    // Two cells to a load: the loads, not the arithmetic, bound this.
    for (int j = 0; j < 16; j += 2) {
        std::uint64_t pair;
        std::memcpy(&pair, map_addr + j, 8);
        const std::uint32_t first = static_cast<std::uint32_t>(pair), second = static_cast<std::uint32_t>(pair >> 32);
        samples->height[j] = height[first];
        samples->color[j] = color[first];
        samples->height[j + 1] = height[second];
        samples->color[j + 1] = color[second];
    }
}

// Each column's rows after step n (at index i), from its rows before:
// top = floor(u / scale), u = rise + scale, bounded as above (under 2^25),
// through the reciprocal. Integers throughout.
WIDE_TARGET static inline __m512i Wide_Step_Rows(__m512i column_height, int i, __m512i rows,
                                                 const std::int32_t* ray_base) {
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i scale = _mm512_set1_epi32(wide_scale[i]);
    const __m512i reciprocal = _mm512_set1_epi32(static_cast<std::int32_t>(wide_reciprocal[i]));
    __m512i u = _mm512_add_epi32(_mm512_sub_epi32(column_height, _mm512_set1_epi32(ray_base[i])), scale);
    u = _mm512_min_epi32(_mm512_max_epi32(u, _mm512_setzero_si512()), _mm512_set1_epi32(wide_ceiling[i]));
    // The even lanes' quotients end in the low halves of their products, the
    // odd lanes' in the high halves of theirs.
    const __m512i even = _mm512_srlv_epi64(_mm512_mul_epu32(u, reciprocal),
                                           _mm512_set1_epi64(static_cast<long long>(wide_even_shift[i])));
    const __m512i odd = _mm512_srlv_epi64(_mm512_mul_epu32(_mm512_srli_epi64(u, 32), reciprocal),
                                          _mm512_set1_epi64(static_cast<long long>(wide_odd_shift[i])));
    __m512i top = _mm512_mask_blend_epi32(0xAAAA, even, odd);
    // Where the terrain is exactly level with the ray of row top - 1, the
    // strict test fails there and a column with top - 1 rows keeps them.
    const __m512i q = _mm512_sub_epi32(top, one);
    const __mmask16 may_level = _mm512_mask_cmpeq_epi32_mask(_mm512_cmplt_epi32_mask(rows, _mm512_set1_epi32(200)), q, rows);
    if (may_level) {
        const __m512i rem = _mm512_sub_epi32(u, _mm512_mullo_epi32(top, scale));
        top = _mm512_mask_mov_epi32(top, _mm512_mask_testn_epi32_mask(may_level, rem, rem), q);
    }
    return _mm512_max_epi32(rows, top);
}

// Sixteen columns, the first looking along `first_ang`, straight into the
// frame from `dest_bottom` (their bottom-left pixel).
WIDE_TARGET static void Wide_Columns(UCHAR* dest_bottom, std::uint32_t x_start, std::uint32_t y_start,
                                     std::uint32_t first_ang, const std::int32_t* ray_base) {
    alignas(64) std::int32_t dx[16], dy[16];
    for (int j = 0; j < 16; j++) {
        const int raycast_ang = Signed(first_ang - static_cast<std::uint32_t>(j));
        dx[j] = Signed(2u * static_cast<std::uint32_t>(COS_LOOK(raycast_ang)));
        dy[j] = Signed(2u * static_cast<std::uint32_t>(SIN_LOOK(raycast_ang)));
    }
    const __m512i x_advance = _mm512_load_si512(dx);
    const __m512i y_advance = _mm512_load_si512(dy);
    // The rays' positions at step 1; the additions wrap like the scalar ones.
    __m512i x_ray = _mm512_add_epi32(_mm512_set1_epi32(Signed(x_start)), x_advance);
    __m512i y_ray = _mm512_add_epi32(_mm512_set1_epi32(Signed(y_start)), y_advance);
    Wide_Samples ahead[WIDE_AHEAD];
    for (int k = 0; k < WIDE_AHEAD; k++) {
        Wide_Sample(&ahead[k], x_ray, y_ray);
        x_ray = _mm512_add_epi32(x_ray, x_advance);
        y_ray = _mm512_add_epi32(y_ray, y_advance);
    }

    const __m512i one = _mm512_set1_epi32(1);
    const __m512i full = _mm512_set1_epi32(200);
    __m512i rows = _mm512_setzero_si512();  // curr_row of each column
    for (int i = 0; i < WIDE_STEPS; i++) {
        Wide_Samples* samples = &ahead[i % WIDE_AHEAD];
        const __m512i column_height = _mm512_slli_epi32(
            _mm512_cvtepu8_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(samples->height))), 15);
        const __m128i color = _mm_load_si128(reinterpret_cast<const __m128i*>(samples->color));
        const __m512i after = Wide_Step_Rows(column_height, i, rows, ray_base);
        if (i + WIDE_AHEAD < WIDE_STEPS) Wide_Sample(samples, x_ray, y_ray);
        x_ray = _mm512_add_epi32(x_ray, x_advance);
        y_ray = _mm512_add_epi32(y_ray, y_advance);

        // Most steps paint nothing. The rows painted, from the lowest up: two
        // stores always (masks may be empty), more when the columns paint
        // further apart.
        const __mmask16 paints = _mm512_cmpgt_epi32_mask(after, rows);
        if (paints) {
            const int low = _mm512_mask_reduce_min_epi32(paints, rows);
            const int high = _mm512_reduce_max_epi32(after);
            __m512i row = _mm512_set1_epi32(low);
            for (int k = 0; k < 2; k++) {
                const __mmask16 mask =
                    _mm512_mask_cmple_epi32_mask(_mm512_mask_cmpgt_epi32_mask(paints, after, row), rows, row);
                _mm_mask_storeu_epi8(dest_bottom - (low + k < 200 ? low + k : 199) * 320, mask, color);
                row = _mm512_add_epi32(row, one);
            }
            for (int r = low + 2; r < high; r++) {
                const __mmask16 mask =
                    _mm512_mask_cmple_epi32_mask(_mm512_mask_cmpgt_epi32_mask(paints, after, row), rows, row);
                _mm_mask_storeu_epi8(dest_bottom - r * 320, mask, color);
                row = _mm512_add_epi32(row, one);
            }
            rows = after;
            if (!_mm512_cmplt_epi32_mask(rows, full)) return;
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
    const std::int64_t corners[3] = {base, base + per_row_step * (static_cast<std::int64_t>(vp_ang_x) - 200),
                                     base + per_row_step * static_cast<std::int64_t>(vp_ang_x)};
    const std::int64_t limit = std::int64_t{1} << 30;
    for (const std::int64_t corner : corners)
        if (corner <= -limit || corner >= limit) return 0;

    // Step 0 samples the viewpoint's own cell in every column, with no row
    // spacing: above the eye, it fills the frame.
    const int own_cell = ((Signed(y_start) >> 12) & 511) * 512 + ((Signed(x_start) >> 12) & 511);
    if ((static_cast<std::int32_t>(height_map_ptr[own_cell]) << 15) > z_start) {
        std::memset(dest_buffer, color_map_ptr[own_cell], 320 * 200);
        return 1;
    }

    // z(n, 0), the ray of the bottom row, for steps 1..199.
    std::int32_t ray_base[WIDE_STEPS];
    const std::int32_t dz = dslope * (vp_ang_x - 200);
    for (int i = 0; i < WIDE_STEPS; i++) ray_base[i] = z_start + (i + 1) * dz;

    const std::uint32_t raycast_ang = static_cast<std::uint32_t>(vp_ang_y) + 160u;
    for (int curr_column = 0; curr_column < 320; curr_column += 16)
        Wide_Columns(dest_buffer + 199 * 320 + curr_column, x_start, y_start,
                     raycast_ang - static_cast<std::uint32_t>(curr_column), ray_base);
    return 1;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

void Render_Terrain(int vp_x, int vp_y, int vp_z, int vp_ang_x, int vp_ang_y, UCHAR* dest_buffer) {
#ifdef RENDER_WIDE_PATH
    if (Render_Terrain_Wide(static_cast<std::uint32_t>(vp_x) << 12, static_cast<std::uint32_t>(vp_y) << 12,
                            Signed(static_cast<std::uint32_t>(vp_z) << 12), vp_ang_x, vp_ang_y, dest_buffer))
        return;
#endif
    Render_Terrain_Plain(vp_x, vp_y, vp_z, vp_ang_x, vp_ang_y, dest_buffer);
}
