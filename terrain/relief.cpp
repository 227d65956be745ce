/*
 * Builds the height field from seeded noise and then wears it down in place. shape_relief adds up
 * a lowland, mountains and hills, steered by slowly varying masks that coarse_field samples
 * sparsely. erode_hydraulic then runs droplets over the result one after another, and
 * erode_thermal slides material off steep steps. Both erosions read the same Field they write, so
 * the order of droplets, cells and passes is part of the result: changing it changes the map a
 * seed gives.
 */
#include "terrain/relief.h"

#include <array>
#include <cstdlib>

#include "terrain/noise.h"

namespace terrain::detail {

namespace {

// Whole cells as a fixed-point position with kPosBits fraction bits, the form the noise calls
// take.
constexpr std::int32_t cells(int n) { return n << kPosBits; }

// The relief's proportions, in height units (Q16) and continent values.
constexpr std::int32_t kLowland = q16(20);
// Scales the continent value, which can be negative: at -1 the ground lies at 20 - 30 = -10 before
// mountains and hills are added.
constexpr std::int32_t kLowlandRise = q16(30);
constexpr std::int32_t kMountainsFrom = q16(-0.1);
constexpr std::int32_t kMountainsFull = q16(0.5);
// Measured in noise value, not in cells: a chain reaches as far as the noise stays within 0.25 of
// zero.
constexpr std::int32_t kChainWidth = q16(0.25);
constexpr std::int32_t kMountainHeight = q16(220);
constexpr std::int32_t kHillHeight = q16(30);

// Fields that vary slowly are computed every 4 cells and interpolated.
constexpr int kCoarseShift = 2;
constexpr int kCoarse = kSize >> kCoarseShift;

// Calls value_at for every fourth cell in both directions and fills the cells between bilinearly.
// A cell whose x and y are both multiples of 4 keeps its exact value, so a coarse field that reads
// another one here reads it without interpolation error.
template <typename F>
Field coarse_field(F value_at) {
    std::vector<std::int32_t> coarse(std::size_t{kCoarse} * kCoarse);
    for (int y = 0; y < kCoarse; ++y)
        for (int x = 0; x < kCoarse; ++x)
            coarse[std::size_t(y) * kCoarse + std::size_t(x)] = value_at(x << kCoarseShift, y << kCoarseShift);
    // The mask closes the lattice on itself and needs kCoarse to be a power of two: x = 511 gives
    // cx = 127, and its right neighbour 128 & 127 is column 0, so there is no seam.
    const auto c = [&](int x, int y) -> std::int64_t {
        return coarse[std::size_t(y & (kCoarse - 1)) * kCoarse + std::size_t(x & (kCoarse - 1))];
    };
    Field field;
    constexpr int step = 1 << kCoarseShift;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int cx = x >> kCoarseShift, cy = y >> kCoarseShift;
            const std::int64_t u = x & (step - 1), v = y & (step - 1);
            const std::int64_t top = c(cx, cy) * (step - u) + c(cx + 1, cy) * u;
            const std::int64_t bottom = c(cx, cy + 1) * (step - u) + c(cx + 1, cy + 1) * u;
            // The weights add up to step on each axis, hence the division by step * step.
            field(x, y) = static_cast<std::int32_t>((top * (step - v) + bottom * v) / (step * step));
        }
    return field;
}

}  // namespace

Field shape_relief(std::uint32_t seed) {
    // The second argument of hash keeps the noises independent. A new one needs a number not used
    // here, nor 6, which erode_hydraulic takes; a repeated number would make two fields follow
    // each other.
    const Noise warp_x(hash(seed, 1, 0), {7, 4, q16(0.5)});
    const Noise warp_y(hash(seed, 2, 0), {7, 4, q16(0.5)});
    const Noise continent(hash(seed, 3, 0), {8, 5, q16(0.55)});
    const Noise roughness(hash(seed, 10, 0), {7, 5, q16(0.5)});
    const Noise chains(hash(seed, 11, 0), {8, 6, q16(0.4)});
    const Noise ridges(hash(seed, 4, 0), {7, 2, q16(0.5)});
    const Noise hills(hash(seed, 5, 0), {6, 2, q16(0.5)});

    // Warping the domain bends the lattice's straight lines into winding
    // ridges and valleys.
    const Field wx = coarse_field([&](int x, int y) { return mul(warp_x.fbm(cells(x), cells(y)), cells(28)); });
    const Field wy = coarse_field([&](int x, int y) { return mul(warp_y.fbm(cells(x), cells(y)), cells(28)); });
    const Field land =
        coarse_field([&](int x, int y) { return continent.fbm(cells(x) + wx(x, y), cells(y) + wy(x, y)); });
    const Field rough = coarse_field([&](int x, int y) { return roughness.fbm(cells(x), cells(y)); });
    // Ranges follow the winding lines where a coarse noise crosses zero.
    const Field range = coarse_field([&](int x, int y) {
        const std::int32_t n = chains.fbm(cells(x) + wx(x, y), cells(y) + wy(x, y));
        // The edges run from high to low, so the result is 1 on the crossing itself and 0 from |n|
        // = 0.25 outwards.
        return smoothstep(kChainWidth, 0, std::abs(n));
    });

    Field relief;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const std::int32_t qx = cells(x) + wx(x, y), qy = cells(y) + wy(x, y);
            const std::int32_t c = land(x, y);
            // Mountains rise where the land is highest; elsewhere hills where
            // the land is rough, plains where it is not.
            const std::int32_t mountains =
                mul(range(x, y), smoothstep(kMountainsFrom, kMountainsFull, c + mul(range(x, y), q16(0.3))));
            // Mountains count as rough ground: at full mountains a roughness of -0.3 is lifted to
            // 0.2, the upper edge.
            const std::int32_t hilly = smoothstep(q16(-0.25), q16(0.2), rough(x, y) + mul(mountains, q16(0.5)));
            // Cubed below, which keeps the crests narrow: at full mountains r = 1 adds 220 units,
            // r = 0.5 about 76, and r = 0 just the foot of 55.
            const std::int32_t r = ridges.ridged(qx, qy);
            const std::int32_t h = hills.fbm(qx, qy);

            std::int32_t e = kLowland + mul(c, kLowlandRise);
            // A massif's foot lifts it as a whole; the ridges rise from that.
            e += mul(mountains, mul(q16(0.25) + mul(mul(mul(r, r), r), q16(0.75)), kMountainHeight));
            // Plains keep a gentle swell: the hills' amplitude runs from 7.5 units where hilly is
            // 0 to 37.5 where it is 1.
            e += mul(h, kHillHeight / 4 + mul(hilly, kHillHeight));
            relief(x, y) = e;
        }
    }
    return relief;
}

namespace {

// The offset serves droplets well inside the map; dx and dy serve those near an edge, where a
// plain offset would leave the row or the array.
struct BrushCell {
    int dx, dy;
    std::ptrdiff_t offset;  // dy * 512 + dx
    std::int32_t weight;    // Q16, all cells together 1
};

constexpr int kBrushRadius = 2;

// Erosion spreads over a disc, weighted towards its centre.
std::vector<BrushCell> make_brush() {
    std::vector<BrushCell> brush;
    std::int64_t total = 0;
    for (int dy = -kBrushRadius; dy <= kBrushRadius; ++dy)
        for (int dx = -kBrushRadius; dx <= kBrushRadius; ++dx) {
            // The shift by 16 before the root leaves 8 fraction bits in the distance. The weight
            // falls to 0 at distance 2, so nine cells remain: 512 at the centre, 256 beside it and
            // 150 at the corners, 2136 together.
            const auto dist = static_cast<std::int64_t>(isqrt(static_cast<std::uint64_t>(dx * dx + dy * dy) << 16));
            const std::int64_t w = (std::int64_t{kBrushRadius} << 8) - dist;
            if (w > 0) {
                brush.push_back({dx, dy, std::ptrdiff_t{dy} * kSize + dx, static_cast<std::int32_t>(w)});
                total += w;
            }
        }
    std::int32_t sum = 0;
    for (auto& cell : brush) {
        cell.weight = static_cast<std::int32_t>(cell.weight * std::int64_t{kOne} / total);
        sum += cell.weight;
    }
    // Rounding down leaves the weights at 65533 of 65536; the centre takes the missing 3.
    for (auto& cell : brush)
        if (cell.dx == 0 && cell.dy == 0) cell.weight += kOne - sum;
    return brush;
}

// As a mask this wraps a Q16 position at the map's edge, which works because kSize is a power of
// two.
constexpr unsigned kPosWrap = (unsigned{kSize} << 16) - 1;

struct Sample {
    std::int32_t height, gx, gy;
};

// Bilinear height and gradient at a Q16 position.
Sample sample(const Field& f, unsigned px, unsigned py) {
    const int ix = static_cast<int>(px >> 16), iy = static_cast<int>(py >> 16);
    const std::int64_t u = px & 0xFFFF, v = py & 0xFFFF;
    // At the last column or row this asks for index 512, so Field's accessor has to accept
    // coordinates past the edge.
    const std::int64_t h00 = f(ix, iy), h10 = f(ix + 1, iy), h01 = f(ix, iy + 1), h11 = f(ix + 1, iy + 1);
    Sample s;
    s.gx = static_cast<std::int32_t>(((h10 - h00) * (kOne - v) + (h11 - h01) * v) >> 16);
    s.gy = static_cast<std::int32_t>(((h01 - h00) * (kOne - u) + (h11 - h10) * u) >> 16);
    const std::int64_t top = h00 + (((h10 - h00) * u) >> 16);
    const std::int64_t bottom = h01 + (((h11 - h01) * u) >> 16);
    s.height = static_cast<std::int32_t>(top + (((bottom - top) * v) >> 16));
    return s;
}

}  // namespace

void erode_hydraulic(Field& relief, std::uint32_t seed) {
    constexpr int kDroplets = 120000;
    constexpr int kLifetime = 32;
    constexpr std::int32_t kInertia = q16(0.1);
    constexpr std::int32_t kCapacity = q16(3.0);
    constexpr std::int32_t kMinSlope = q16(0.05);
    constexpr std::int32_t kErode = q16(0.3);
    constexpr std::int32_t kDeposit = q16(0.3);
    constexpr std::int32_t kEvaporate = q16(0.03);
    constexpr std::int32_t kGravity = q16(0.5);
    static const std::vector<BrushCell> brush = make_brush();
    std::int32_t* cells_ptr = relief.v.data();

    const std::uint32_t drop_seed = hash(seed, 6, 0);
    for (int drop = 0; drop < kDroplets; ++drop) {
        const std::uint32_t r = hash(drop_seed, static_cast<std::uint32_t>(drop), 0);
        unsigned px = hash(r, 1, 1) & kPosWrap, py = hash(r, 2, 2) & kPosWrap;
        std::int32_t dir_x = 0, dir_y = 0;
        std::int32_t speed = kOne, water = kOne, sediment = 0;
        Sample here = sample(relief, px, py);

        for (int step = 0; step < kLifetime; ++step) {
            // Taken before the move: the step changes the ground the droplet leaves, not the
            // ground it reaches.
            const int ix = static_cast<int>(px >> 16), iy = static_cast<int>(py >> 16);
            const std::int32_t u = static_cast<std::int32_t>(px & 0xFFFF), v = static_cast<std::int32_t>(py & 0xFFFF);

            dir_x = mul(dir_x, kInertia) - mul(here.gx, kOne - kInertia);
            dir_y = mul(dir_y, kInertia) - mul(here.gy, kOne - kInertia);
            const auto length = static_cast<std::int64_t>(
                isqrt(static_cast<std::uint64_t>(std::int64_t{dir_x} * dir_x + std::int64_t{dir_y} * dir_y)));
            if (length == 0) break;  // a flat: the water seeps away
            // A Q16 reciprocal of the length. It scales the direction to one cell, so each step
            // covers the same distance however steep the slope.
            const std::int64_t inverse = (std::int64_t{1} << 32) / length;
            dir_x = static_cast<std::int32_t>(dir_x * inverse >> 16);
            dir_y = static_cast<std::int32_t>(dir_y * inverse >> 16);
            // A negative step wraps as unsigned and the mask brings it back into the map: from 0,
            // a step of -1 cell lands on column 511.
            px = (px + static_cast<unsigned>(dir_x)) & kPosWrap;
            py = (py + static_cast<unsigned>(dir_y)) & kPosWrap;

            const Sample next = sample(relief, px, py);
            const std::int32_t dh = next.height - here.height;
            // The minimum slope leaves a moving droplet some capacity on level ground, where -dh
            // is 0.
            const std::int32_t capacity = mul(mul(mul(std::max(-dh, kMinSlope), speed), water), kCapacity);

            if (sediment > capacity || dh > 0) {
                // Uphill, fill the pit behind; otherwise drop the excess.
                const std::int32_t amount = dh > 0 ? std::min(dh, sediment) : mul(sediment - capacity, kDeposit);
                sediment -= amount;
                relief(ix, iy) += mul(amount, mul(kOne - u, kOne - v));
                relief(ix + 1, iy) += mul(amount, mul(u, kOne - v));
                relief(ix, iy + 1) += mul(amount, mul(kOne - u, v));
                relief(ix + 1, iy + 1) += mul(amount, mul(u, v));
            } else {
                // Never digs more than the drop to the next position, or the droplet would leave a
                // pit behind it.
                const std::int32_t amount = std::min(mul(capacity - sediment, kErode), -dh);
                if (ix >= kBrushRadius && ix < kSize - kBrushRadius && iy >= kBrushRadius &&
                    iy < kSize - kBrushRadius) {
                    std::int32_t* centre = cells_ptr + at(ix, iy);
                    for (const auto& cell : brush) centre[cell.offset] -= mul(amount, cell.weight);
                } else {
                    for (const auto& cell : brush) relief(ix + cell.dx, iy + cell.dy) -= mul(amount, cell.weight);
                }
                sediment += amount;
            }

            // Falling (dh below 0) adds speed. A climb can push the square below 0, so it is
            // clamped before the unsigned root.
            const std::int64_t speed_sq = std::int64_t{speed} * speed - std::int64_t{dh} * kGravity;
            speed = static_cast<std::int32_t>(isqrt(static_cast<std::uint64_t>(std::max<std::int64_t>(speed_sq, 0))));
            water = mul(water, kOne - kEvaporate);
            // The heights moved a little around the last cell; the sample
            // taken before that is close enough for the next step.
            here = next;
        }
    }
}

// Sweeps the map in place, and what a cell loses its neighbour gains. With no passes the relief
// stays as it is.
void erode_thermal(Field& relief, int passes) {
    constexpr std::int32_t kTalus = q16(3.2);  // height units per cell
    constexpr std::array<std::array<int, 2>, 4> kNeighbours{{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}};
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                std::int32_t& h = relief(x, y);
                for (const auto& [dx, dy] : kNeighbours) {
                    std::int32_t& n = relief(x + dx, y + dy);
                    const std::int32_t excess = h - n - kTalus;
                    if (excess > 0) {
                        // A difference of 7.2 has an excess of 4 and moves 1, leaving 5.2: each
                        // move halves the excess, so a slope settles over several passes without
                        // overshooting.
                        const std::int32_t move = excess / 4;
                        h -= move;
                        n += move;
                    }
                }
            }
}

}  // namespace terrain::detail
