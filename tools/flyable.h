// Heights that fly well. The plane flies at altitudes 50 to 1000 and a
// height sample h stands for altitude 8 h, so ground higher than 125 stands
// above the flight ceiling: wherever the flight passes over it the view is
// inside the terrain, a screen of one colour.
#ifndef FLYOVER_TOOLS_FLYABLE_H
#define FLYOVER_TOOLS_FLYABLE_H

#include <cstdint>
#include <span>
#include <string>

#include "terrain/terrain.h"

namespace maps_tool {

using terrain::kCeilingAltitude;
using terrain::kCeilingHeight;

// The share of cells above the ceiling that convert aims at by default.
// Measured over a smooth hill image and two generated seeds rescaled with
// --max-height, the frames inside the terrain run at about 1 to 3% plus
// 0.75 to 1 times this share, so 3% keeps them under 5%.
inline constexpr double kFlyableShare = 0.03;
// From this share on, convert and info warn. Over 26 generated seeds at
// their own heights and capped at 3%, the autopilot's first 2,000 frames
// were inside the terrain in about 0.8% + 0.9 x the share (give or take
// 1 to 2.6%); four of the five seeds between 4 and 5% spent more than 5%
// of their frames inside, the point where a flight is spoilt.
inline constexpr double kSpoilingShare = 0.04;

// The share of an autopilot flight's frames (0 .. 1) to expect inside the
// terrain over a map with `share` of it above the ceiling, by that same
// measurement (which seeds rescaled up to 38% above the ceiling follow).
double expected_inside_share(double share);

// Share of the cells (0 .. 1) higher than kCeilingHeight.
double share_above_ceiling(std::span<const std::uint8_t> heights);

// "NAME: warning: ..." when the share spoils a flight, else "".
std::string ceiling_warning(const std::string& name, double share);

// Input values LO .. HI onto map heights SEA .. MAX, values outside
// clamped; values at or below LO are the sea, unless the map is flat land
// (LO = HI: all at SEA).
struct HeightScale {
    double low = 0, high = 0;
    int sea = 0, max = 255;
    bool flat_land = false;
    bool is_sea(double value) const { return !flat_land && !(value > low); }
    std::uint8_t height(double value) const;
};

// The highest MAX (SEA + 1 .. 255) for which at most kFlyableShare of the
// values end up above the ceiling.
int flyable_max_height(std::span<const float> values, double low, double high, int sea);

}  // namespace maps_tool

#endif
