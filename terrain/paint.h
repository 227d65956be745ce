// The colour map: a material for every cell by height, slope and a little
// noise, lit by a low sun with soft shadows, as shades of the material ramps.
#ifndef FLYOVER_TERRAIN_PAINT_H
#define FLYOVER_TERRAIN_PAINT_H

#include <cstdint>
#include <vector>

#include "terrain/fixed.h"

namespace terrain::detail {

// `relief` is the final relief in height units with 8 fraction bits, below
// 0 under water (the depth). Returns palette indices.
std::vector<std::uint8_t> paint(const Field& relief, std::uint32_t seed);

}  // namespace terrain::detail

#endif
