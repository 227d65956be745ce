#include "program/maps/builtin_data.h"

#include <libdeflate.h>

#include <cstddef>

// The packed terrain, written by pack_builtin at build time (into the
// build tree's maps/) as the numbers of its bytes.
static const UCHAR builtin_terrain_packed[] = {
#include "program/maps/builtin_terrain.inc"
};

int Unpack_Builtin_Terrain(UCHAR* unpacked) {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (!decompressor) return 0;
    std::size_t size = 0;
    const libdeflate_result result = libdeflate_zlib_decompress(
        decompressor, builtin_terrain_packed, sizeof builtin_terrain_packed, unpacked, BUILTIN_UNPACKED, &size);
    libdeflate_free_decompressor(decompressor);
    if (result != LIBDEFLATE_SUCCESS || size != BUILTIN_UNPACKED) return 0;
    Add_Builtin_Rows(unpacked);
    return 1;
}
