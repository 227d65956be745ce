// Between the renderer and its walks: what one frame hands the walk (the
// maps' levels, the steps every column takes, the columns' directions) and
// the walks there are. A walk draws a band of whole columns; it is compiled
// once per vector unit (walk.cpp) and once more as plain scalar code.
#ifndef FLYOVER_SMOOTH_WALK_H
#define FLYOVER_SMOOTH_WALK_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace smooth::detail {

// One level of the maps, `side` cells a side (512 at the finest, halving):
// per cell the height (altitude units x 32, 16 bits) of the cell and, in
// the high half, of its neighbour to the right; and the cell's colour.
struct Level {
    const std::uint32_t* heights = nullptr;
    const std::uint32_t* colours = nullptr;
    int side = 0;
    int shift = 0;    // log2(side)
    float scale = 0;  // level cells per map cell
};

// A step every column takes at the same distance: the terrain of height
// h (as the levels hold it) there reaches up to row `reach - h * rise` of
// the output (rows from the top, pixel centres at row + 0.5 rounded up);
// `limit` is the row that no terrain at this step or farther can rise
// above. The walk samples `level`.
struct Step {
    float distance = 0;  // map cells from the eye
    float reach = 0;
    float rise = 0;
    int level = 0;
    int limit = 0;
    int stretch = 1;  // the steps from this one within kStretch cells of it
};

// The tallest terrain within kNear cells of each block of kNearBlock
// cells: a walk leaves out a stretch of steps whose samples all lie within
// kNear cells of one point when that cannot reach onto the output.
inline constexpr int kNearBlock = 8;
inline constexpr int kNearBlocks = 512 / kNearBlock;
inline constexpr float kNear = 2 * kNearBlock;
inline constexpr float kStretch = 8;

struct Frame {
    std::span<const Level> levels;
    std::span<const Step> steps;
    // The columns' directions relative to the heading (cos, sin), at least
    // the band's end rounded up to 16 entries.
    const float* column_cos = nullptr;
    const float* column_sin = nullptr;
    float cos_heading = 1, sin_heading = 0;
    float x = 0, y = 0;     // the eye, map cells in [0, 512)
    float pixel_angle = 0;  // radians between neighbouring columns
    // kNearBlocks x kNearBlocks, as the levels hold heights.
    const float* near_tallest = nullptr;
    std::uint32_t sky = 0;
    std::uint32_t* out = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0, height = 0;
};

// Draws columns [first, end) of the frame (every pixel of them). `scratch`
// holds 16 x height pixels for a last group of columns narrower than the
// vectors.
using BandWalk = void (*)(const Frame& frame, int first, int end, std::uint32_t* scratch);

struct Walk {
    const char* name;
    BandWalk draw;
};

// The walks this processor can run, the fastest first; the last is the
// scalar one, which every processor runs (every build has it but the
// page's SIMD module).
std::span<const Walk> walks();

}  // namespace smooth::detail

#endif
