/*
 * Turns height samples into map bytes and judges how much of a map stands above the flight
 * ceiling. The search for a maximum height runs the same scaling as the final map, so its count
 * agrees with the bytes written from those samples.
 */
#include "tools/flyable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace maps_tool {

double share_above_ceiling(std::span<const std::uint8_t> heights) {
    if (heights.empty()) return 0;
    const auto above = std::count_if(heights.begin(), heights.end(), [](std::uint8_t h) { return h > kCeilingHeight; });
    return static_cast<double>(above) / static_cast<double>(heights.size());
}

// A share of 0.5 gives 0.458, and a share of 1 gives 0.908.
double expected_inside_share(double share) { return std::min(1.0, 0.008 + 0.9 * share); }

std::string ceiling_warning(const std::string& name, double share) {
    if (share < kSpoilingShare) return {};
    char text[400];
    std::snprintf(text, sizeof text,
                  "%s: warning: %.1f%% of the height map stands above the flight ceiling (height %d, altitude %d); "
                  "expect about %.0f%% of an autopilot flight inside the terrain (convert with a lower --max-height)",
                  name.c_str(), share * 100, kCeilingHeight, kCeilingAltitude, expected_inside_share(share) * 100);
    return text;
}

std::uint8_t HeightScale::height(double value) const {
    // Returning here for a flat range also keeps the division below from dividing by zero.
    if (is_sea(value) || high <= low) return static_cast<std::uint8_t>(sea);
    double t = std::min(1.0, (value - low) / (high - low));
    if (!(t >= 0)) t = 0;  // not a number: a range too wide for doubles
    // Rounds to nearest: with sea 10, max 255 and t 0.25, 71.75 is floored to 71.
    return static_cast<std::uint8_t>(std::clamp(std::floor(sea + t * (max - sea) + 0.5), 0.0, 255.0));
}

int flyable_max_height(std::span<const float> values, double low, double high, int sea) {
    if (values.empty() || high <= low || sea >= kCeilingHeight) return 255;
    std::vector<float> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    const auto allowed = static_cast<std::size_t>(kFlyableShare * static_cast<double>(sorted.size()));
    // Searching downwards makes the first max that fits the greatest one.
    for (int max = 255; max > sea + 1; --max) {
        const HeightScale scale{low, high, sea, max};
        // The binary search relies on samples at or below the ceiling coming first in sorted
        // order.
        const auto first_above = std::partition_point(sorted.begin(), sorted.end(),
                                                      [&](float v) { return scale.height(v) <= kCeilingHeight; });
        if (static_cast<std::size_t>(sorted.end() - first_above) <= allowed) return max;
    }
    // Needs no test: sea is below the ceiling here, so sea + 1 cannot exceed it.
    return sea + 1;
}

}  // namespace maps_tool
