/*
 * Encodes a generated terrain in memory as two BMP files; the images only point at their palettes,
 * so the converted colour palette is kept in a local that outlives both encoding calls.
 */
#include "tools/terrain_files.h"

#include "media/bmp.h"

namespace maps_tool {

media::Palette terrain_palette(const terrain::Maps& maps) {
    media::Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {maps.palette[i].red, maps.palette[i].green, maps.palette[i].blue};
    return palette;
}

TerrainFiles encode_terrain_files(const terrain::Maps& maps) {
    const media::Palette palette = terrain_palette(maps);
    return {media::encode_indexed_bmp({terrain::kSize, terrain::kSize, maps.heights, &media::grey_palette()}),
            media::encode_indexed_bmp({terrain::kSize, terrain::kSize, maps.colors, &palette})};
}

}  // namespace maps_tool
