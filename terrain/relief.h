// The land's shape: fractal relief, then hydraulic and thermal erosion.
#ifndef FLYOVER_TERRAIN_RELIEF_H
#define FLYOVER_TERRAIN_RELIEF_H

#include <cstdint>

#include "terrain/fixed.h"

namespace terrain::detail {

// Uneroded relief in Q16 height units (roughly 0 .. 300).
Field shape_relief(std::uint32_t seed);

// Rain droplets that pick up sediment where they speed downhill and drop it
// where they slow: gullies on the slopes, fans and flats below.
void erode_hydraulic(Field& relief, std::uint32_t seed);

// Slopes steeper than the angle of repose shed material downhill.
void erode_thermal(Field& relief, int passes);

}  // namespace terrain::detail

#endif
