/*
 * Turns a seed into a height image with the shared grey palette and a colour image with a palette
 * made from the finished maps, then writes both as a pair, a write error becoming the returned
 * status.
 */
#include <cstdio>

#include "media/bmp.h"
#include "terrain/terrain.h"
#include "tools/maps_tool.h"
#include "tools/output.h"
#include "builtin_terrain/terrain_files.h"

namespace maps_tool {

int generate(std::uint32_t seed, const OutputPair& out) {
    const terrain::Maps maps = terrain::generate(seed);
    const media::Palette palette = builtin_terrain::terrain_palette(maps);
    const media::IndexedImage height{terrain::kSize, terrain::kSize, maps.heights, &media::grey_palette()};
    const media::IndexedImage color{terrain::kSize, terrain::kSize, maps.colors, &palette};
    if (const auto error = write_map_pair(out, height, color); !error.empty()) return fail(error);
    return 0;
}

}  // namespace maps_tool
