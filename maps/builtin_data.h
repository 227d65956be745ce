// The built-in terrain as the build made it (seed 23, by the terrain
// generator) and built into the program, compressed: start-up unpacks it in
// a millisecond where generating it takes a third of a second.
#ifndef FLYOVER_MAPS_BUILTIN_DATA_H
#define FLYOVER_MAPS_BUILTIN_DATA_H

#include <algorithm>

#include "frame/types.h"
#include "terrain/terrain.h"

// Heights (512 x 512, row 0 first), colour indices (the same), then the
// palette (256 times red, green, blue): the unpacked layout.
enum { BUILTIN_CELLS = 512 * 512, BUILTIN_UNPACKED = 2 * BUILTIN_CELLS + 3 * 256 };

// Fills `unpacked` (BUILTIN_UNPACKED bytes) with the terrain built in, or
// where the build has none (the web build) with a fresh generation; 1 on
// success.
int Unpack_Builtin_Terrain(UCHAR* unpacked);

// The generator's maps in the unpacked layout.
inline void Builtin_Layout(const terrain::Maps& maps, UCHAR* unpacked) {
    std::copy(maps.heights.begin(), maps.heights.end(), unpacked);
    std::copy(maps.colors.begin(), maps.colors.end(), unpacked + BUILTIN_CELLS);
    for (int i = 0; i < 256; i++) {
        unpacked[2 * BUILTIN_CELLS + 3 * i] = maps.palette[i].red;
        unpacked[2 * BUILTIN_CELLS + 3 * i + 1] = maps.palette[i].green;
        unpacked[2 * BUILTIN_CELLS + 3 * i + 2] = maps.palette[i].blue;
    }
}

#endif
