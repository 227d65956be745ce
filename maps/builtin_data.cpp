/*
 * Places the compressed terrain in the program's read-only data at build time and inflates it on
 * request into the caller's buffer.
 */
#include "maps/builtin_data.h"

#include <libdeflate.h>

#include <cstddef>

// FLYOVER_BUILTIN_TERRAIN_FILE names the file pack_builtin wrote.

// The packed terrain, made by pack_builtin at build time.
extern "C" const UCHAR builtin_terrain_packed[];
// Marks the first byte after the data; only its address is used, to get the packed length by
// subtraction.
extern "C" const UCHAR builtin_terrain_packed_end[];
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".globl builtin_terrain_packed\n"
    ".hidden builtin_terrain_packed\n"
    ".globl builtin_terrain_packed_end\n"
    ".hidden builtin_terrain_packed_end\n"
    "builtin_terrain_packed:\n"
    ".incbin \"" FLYOVER_BUILTIN_TERRAIN_FILE
    "\"\n"
    "builtin_terrain_packed_end:\n"
    ".previous\n");

int Unpack_Builtin_Terrain(UCHAR* unpacked) {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (!decompressor) return 0;
    std::size_t size = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress(decompressor, builtin_terrain_packed,
                                   static_cast<std::size_t>(builtin_terrain_packed_end - builtin_terrain_packed),
                                   unpacked, BUILTIN_UNPACKED, &size);
    libdeflate_free_decompressor(decompressor);
    // A stream that decodes without error but yields fewer bytes also counts as failure.
    return result == LIBDEFLATE_SUCCESS && size == BUILTIN_UNPACKED;
}
