// Procedural terrain: a 512 x 512 height map that tiles seamlessly and a
// matching colour map with its own 256-colour palette. The same seed gives
// the same bytes on every machine and compiler: all arithmetic that reaches
// the output is integer.
#ifndef FLYOVER_TERRAIN_TERRAIN_H
#define FLYOVER_TERRAIN_TERRAIN_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace terrain {

inline constexpr int kSize = 512;
inline constexpr std::size_t kCells = std::size_t{kSize} * kSize;

// The seed of the built-in terrain, picked among the first eighty for the
// program's own flight: the start (256, 256) lies in a green valley between
// snow-capped ranges, and the autopilot's first thousand frames stay clear
// of the ground in all but a few.
inline constexpr std::uint32_t kDefaultSeed = 23;

// Height of every water cell: the sea is flat and land starts at it.
inline constexpr std::uint8_t kSeaLevel = 0;

// The plane flies at altitudes up to 1000 and a height h stands for
// altitude 8 h: ground higher than 125 stands above the flight ceiling.
inline constexpr int kCeilingAltitude = 1000;
inline constexpr int kAltitudePerHeight = 8;
inline constexpr int kCeilingHeight = kCeilingAltitude / kAltitudePerHeight;  // 125

struct Color {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Color&, const Color&) = default;
};
using Palette = std::array<Color, 256>;

// One material's shade ramp: palette entries first .. first + count - 1,
// from the darkest shade to the brightest.
struct Ramp {
    std::string_view material;
    int first = 0;
    int count = 0;
};

struct Maps {
    // Both kCells bytes, row-major with row 0 first: cell (x, y) at y * 512 + x.
    std::vector<std::uint8_t> heights;  // 0 .. 255, every water cell at kSeaLevel
    std::vector<std::uint8_t> colors;   // palette indices, never 0
    Palette palette;                    // entry 0 is the sky, never a map colour
};

Maps generate(std::uint32_t seed);

// The generator's colour map for a relief made elsewhere: kCells values in
// height units with 8 fraction bits, from 0 at the shore to 255 x 256 at the
// highest peak, below 0 under water (the depth). Materials follow height and
// slope and are lit by the same sun; the seed moves only the texture.
// Returns palette indices of palette(), never 0.
std::vector<std::uint8_t> paint(std::span<const std::int32_t> relief, std::uint32_t seed);

// The palette every seed uses, and its ramps in palette order; the sky
// (entry 0) belongs to none of them.
const Palette& palette();
std::span<const Ramp> ramps();
// The ramp of the given material name ("water", "snow" ...); throws
// std::out_of_range for an unknown name.
const Ramp& ramp(std::string_view material);

}  // namespace terrain

#endif
