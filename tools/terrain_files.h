// A generated terrain as the pair of map files flyover flies: 8-bit BMP
// files of 512 x 512, the heights through a grey palette and the colours
// through the generator's own. The bytes `flyover-maps generate` writes.
#ifndef FLYOVER_TOOLS_TERRAIN_FILES_H
#define FLYOVER_TOOLS_TERRAIN_FILES_H

#include <cstdint>
#include <vector>

#include "media/png.h"
#include "terrain/terrain.h"

namespace maps_tool {

struct TerrainFiles {
    std::vector<std::uint8_t> height;
    std::vector<std::uint8_t> color;
};

media::Palette terrain_palette(const terrain::Maps& maps);
TerrainFiles encode_terrain_files(const terrain::Maps& maps);

// The built-in terrain's two files end to end, as maps/builtin_data.h lays
// them out, generated from its seed; empty when the generator's files are
// not the size that layout has.
std::vector<std::uint8_t> builtin_terrain_files();

}  // namespace maps_tool

#endif
