// Heights that fly well. The plane flies at altitudes 50 to 1000 and a
// height sample h stands for altitude 8 h, so ground higher than 125 stands
// above the flight ceiling: wherever the flight passes over it the view is
// inside the terrain, a screen of one colour.
#ifndef FLYOVER_TOOLS_FLYABLE_H
#define FLYOVER_TOOLS_FLYABLE_H

#include <cstdint>
#include <span>
#include <string>

namespace maps_tool {

inline constexpr int kCeilingAltitude = 1000;
inline constexpr int kAltitudePerHeight = 8;
inline constexpr int kCeilingHeight = kCeilingAltitude / kAltitudePerHeight;  // 125

// The share of cells above the ceiling that convert aims at by default,
// about the built-in terrain's (2.4%; its autopilot flight is inside the
// terrain in 2% of the first 2,000 frames). Measured over a smooth hill
// image and two generated seeds rescaled with --max-height, the frames
// inside the terrain run at about 1 to 3% plus 0.75 to 1 times this share,
// so 3% keeps them under 5%.
inline constexpr double kFlyableShare = 0.03;
// From this share on, convert and info warn: by the same measurement about
// one frame in ten or more is then inside the terrain (7 to 10% at a share
// of 10%, 11% at 15%, 19% at 24%). The generator's seeds reach 8.6% at most.
inline constexpr double kSpoilingShare = 0.10;

// Share of the cells (0 .. 1) higher than kCeilingHeight.
double share_above_ceiling(std::span<const std::uint8_t> heights);

// "NAME: warning: ..." when the share spoils a flight, else "".
std::string ceiling_warning(const std::string& name, double share);

// Input values LO .. HI onto map heights SEA .. MAX, values outside
// clamped; values at or below LO are the sea.
struct HeightScale {
    double low = 0, high = 0;
    int sea = 0, max = 255;
    bool is_sea(double value) const { return !(value > low); }
    std::uint8_t height(double value) const;
};

// The highest MAX (SEA + 1 .. 255) for which at most kFlyableShare of the
// values end up above the ceiling.
int flyable_max_height(std::span<const float> values, double low, double high, int sea);

}  // namespace maps_tool

#endif
