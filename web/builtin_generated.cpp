// The page builds no terrain in: it generates the built-in pair at start,
// the same two files the native build packs at build time.
#include <algorithm>

#include "maps/builtin_data.h"
#include "terrain/terrain.h"
#include "tools/terrain_files.h"

int Unpack_Builtin_Terrain(UCHAR* unpacked) {
    const maps_tool::TerrainFiles files = maps_tool::encode_terrain_files(terrain::generate(BUILTIN_SEED));
    if (files.height.size() != BUILTIN_FILE_BYTES || files.color.size() != BUILTIN_FILE_BYTES) return 0;
    std::copy(files.height.begin(), files.height.end(), unpacked);
    std::copy(files.color.begin(), files.color.end(), unpacked + BUILTIN_FILE_BYTES);
    return 1;
}
