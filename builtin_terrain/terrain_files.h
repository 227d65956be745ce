// A generated terrain as the pair of map files flyover flies: 8-bit BMP
// files of 512 x 512, the heights through a grey palette and the colours
// through the generator's own. The bytes `flyover-maps generate` writes,
// and the built-in terrain's before it is packed.
#ifndef FLYOVER_BUILTIN_TERRAIN_TERRAIN_FILES_H
#define FLYOVER_BUILTIN_TERRAIN_TERRAIN_FILES_H

#include <cstdint>
#include <vector>

#include "media/png.h"
#include "terrain/terrain.h"

namespace builtin_terrain {

struct TerrainFiles {
    std::vector<std::uint8_t> height;
    std::vector<std::uint8_t> color;
};

media::Palette terrain_palette(const terrain::Maps& maps);
TerrainFiles encode_terrain_files(const terrain::Maps& maps);

// The built-in terrain's two files end to end, as program/maps/builtin_data.h
// lays them out, generated from its seed (a third of a second); empty when
// the generator's files are not the size that layout has.
std::vector<std::uint8_t> generate_unpacked();

}  // namespace builtin_terrain

#endif
