/*
 * Encodes generated height and colour maps as two in-memory BMP files, and joins the built-in
 * seed's pair into one buffer, heights first.
 */
#include "builtin_terrain/terrain_files.h"

#include <utility>

#include "program/maps/builtin_data.h"
#include "media/bmp.h"

namespace builtin_terrain {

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

static_assert(BUILTIN_SEED == terrain::kDefaultSeed);

std::vector<std::uint8_t> generate_unpacked() {
    TerrainFiles files = encode_terrain_files(terrain::generate(BUILTIN_SEED));
    // Both sizes are checked before joining, so in a non-empty result the colour file starts
    // exactly BUILTIN_FILE_BYTES in.
    if (files.height.size() != BUILTIN_FILE_BYTES || files.color.size() != BUILTIN_FILE_BYTES) return {};
    files.height.insert(files.height.end(), files.color.begin(), files.color.end());
    // The member of a local is not moved implicitly on return; without std::move the whole buffer
    // would be copied.
    return std::move(files.height);
}

}  // namespace builtin_terrain
