// Making a raster of heights wrap without a wall: the map repeats at its
// edges, and real elevation data's opposite edges differ.
#ifndef FLYOVER_TOOLS_SEAMLESS_H
#define FLYOVER_TOOLS_SEAMLESS_H

#include <span>

namespace maps_tool {

// Bends the heights (row-major, width x height) so that each edge meets the
// opposite one. Along every row, the higher of its two edge values comes
// down to the lower with a ramp over the whole row, so a tilted tile comes
// out level with its relief kept, and heights only ever go down (the sea
// stays the sea); then the same along every column. Exact at the edges, the
// ramp's amounts are averaged over more rows the farther they reach from
// the edge they match, so neighbouring rows bend alike. Ground above
// `sea_line` stays above it, at no less than a sixteenth of its height over
// it, so bending makes no new sea.
void make_seamless(int width, int height, std::span<float> samples, float sea_line);

}  // namespace maps_tool

#endif
