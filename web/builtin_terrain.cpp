// The page's built-in terrain: the page fetches builtin-terrain.bin (packed
// at build time by builtin_terrain/pack_builtin.cpp, built for node) and
// inflates it into kPackedPath while the module compiles; generating it
// here instead takes half a second, so that is only for a page that could
// not (no DecompressionStream, no file).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "builtin_terrain/terrain_files.h"
#include "program/maps/builtin_data.h"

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
    Add_Builtin_Rows(unpacked);
    return true;
}

}  // namespace

int Unpack_Builtin_Terrain(UCHAR* unpacked) {
    if (read_packed(unpacked)) return 1;
    const std::vector<std::uint8_t> files = builtin_terrain::generate_unpacked();
    if (files.empty()) return 0;
    std::copy(files.begin(), files.end(), unpacked);
    return 1;
}
