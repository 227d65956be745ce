// The page's built-in terrain: the page fetches builtin-terrain.bin (packed
// at build time by pack-terrain) and inflates it into kPackedPath while the
// module compiles; generating it here instead takes half a second, so that
// is only for a page that could not (no DecompressionStream, no file).
#include <algorithm>
#include <cstdio>

#include "maps/builtin_data.h"
#include "terrain/terrain.h"
#include "tools/terrain_files.h"
#include "web/builtin_rows.h"

namespace {

constexpr const char* kPackedPath = "/builtin-terrain";

// The inflated file, exactly BUILTIN_UNPACKED bytes, rows added back.
bool read_packed(UCHAR* unpacked) {
    std::FILE* file = std::fopen(kPackedPath, "rb");
    if (!file) return false;
    const std::size_t size = std::fread(unpacked, 1, BUILTIN_UNPACKED, file);
    const bool whole = size == BUILTIN_UNPACKED && std::fgetc(file) == EOF;
    std::fclose(file);
    if (!whole) return false;
    web::add_rows(unpacked, BUILTIN_UNPACKED);
    return true;
}

}  // namespace

int Unpack_Builtin_Terrain(UCHAR* unpacked) {
    if (read_packed(unpacked)) return 1;
    const maps_tool::TerrainFiles files = maps_tool::encode_terrain_files(terrain::generate(BUILTIN_SEED));
    if (files.height.size() != BUILTIN_FILE_BYTES || files.color.size() != BUILTIN_FILE_BYTES) return 0;
    std::copy(files.height.begin(), files.height.end(), unpacked);
    std::copy(files.color.begin(), files.color.end(), unpacked + BUILTIN_FILE_BYTES);
    return 1;
}
