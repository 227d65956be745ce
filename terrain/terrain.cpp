#include "terrain/terrain.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "terrain/fixed.h"
#include "terrain/paint.h"
#include "terrain/relief.h"

namespace terrain {

namespace {

using detail::Field;
constexpr std::int64_t kOneQ16 = detail::kOne;

// Share of the map under water.
constexpr int kWaterPercent = 9;

// Ground above kCeilingHeight stands above the flight ceiling, and the
// view is inside the terrain wherever the flight passes over it. The land
// is lowered until no more than this share of the map (in thousandths)
// stands that high, which keeps autopilot flights out of the ground.
constexpr int kAboveCeilingPerMille = 25;

// Height of a cell of relief `q8` (land in height units with 8 fraction
// bits, 0 .. 255 x 256) when the highest peak stands at `top`.
std::uint8_t land_height(std::int32_t q8, int top) {
    const std::int64_t scaled = std::int64_t{q8} * top / 255;
    return static_cast<std::uint8_t>(std::min<std::int64_t>(255, (scaled + 128) >> 8));
}

// The highest peak height (at most 255) that leaves no more than
// kAboveCeilingPerMille of the cells above the ceiling.
int flyable_top(const Field& relief) {
    std::vector<std::int32_t> sorted(relief.v.begin(), relief.v.end());
    const std::size_t allowed = kCells * kAboveCeilingPerMille / 1000;
    // The highest cell that must stay at or below the ceiling.
    const auto limit = sorted.begin() + static_cast<std::ptrdiff_t>(kCells - 1 - allowed);
    std::nth_element(sorted.begin(), limit, sorted.end());
    int top = 255;
    while (top > kCeilingHeight && land_height(*limit, top) > kCeilingHeight) --top;
    return top;
}

// Lowest value of `field` such that at least `percent` of the cells lie
// below it, found through a histogram.
std::int32_t percentile(const Field& field, std::int32_t low, std::int32_t high, int percent) {
    constexpr int kBuckets = 1 << 14;
    std::vector<int> count(kBuckets, 0);
    const std::int64_t range = std::int64_t{high} - low + 1;
    const auto bucket = [&](std::int32_t v) { return static_cast<int>((std::int64_t{v} - low) * kBuckets / range); };
    for (const std::int32_t v : field.v) ++count[static_cast<std::size_t>(bucket(v))];
    const std::size_t wanted = kCells * static_cast<std::size_t>(percent) / 100;
    std::size_t below = 0;
    for (int b = 0; b < kBuckets; ++b) {
        below += static_cast<std::size_t>(count[static_cast<std::size_t>(b)]);
        if (below >= wanted) return static_cast<std::int32_t>(low + (std::int64_t{b} + 1) * range / kBuckets);
    }
    return high;
}

}  // namespace

Maps generate(std::uint32_t seed) {
    Field relief = detail::shape_relief(seed);
    detail::erode_hydraulic(relief, seed);
    detail::erode_thermal(relief, 8);

    const auto [low, high] = std::minmax_element(relief.v.begin(), relief.v.end());
    const std::int32_t sea = percentile(relief, *low, *high, kWaterPercent);

    // Land from the sea to the highest peak becomes 0 .. 255 height units,
    // kept with 8 fraction bits for the shading; water keeps its depth.
    const std::int64_t span = std::int64_t{*high} - sea;
    const auto above_sea = [&](std::int32_t v) {
        return static_cast<std::int32_t>((std::int64_t{v} - sea) * kOneQ16 / span);  // Q16, 1 at the peak
    };
    Field final_relief;
    for (std::size_t i = 0; i < kCells; ++i) {
        const std::int32_t t = above_sea(relief.v[i]);
        final_relief.v[i] = static_cast<std::int32_t>(std::int64_t{t} * 255 >> 8);
    }

    // The colours follow the relief as shaped, so a lowered map keeps its
    // snow on the peaks and its rock on the steep slopes.
    const int top = flyable_top(final_relief);
    Maps maps;
    maps.heights.resize(kCells);
    for (std::size_t i = 0; i < kCells; ++i) {
        const std::int32_t h = final_relief.v[i];
        maps.heights[i] = h < 0 ? kSeaLevel : land_height(h, top);
    }
    maps.colors = detail::paint(final_relief, seed);
    maps.palette = palette();
    return maps;
}

std::vector<std::uint8_t> paint(std::span<const std::int32_t> relief, std::uint32_t seed) {
    Field field;
    std::copy_n(relief.begin(), std::min(relief.size(), kCells), field.v.begin());
    return detail::paint(field, seed);
}

}  // namespace terrain
