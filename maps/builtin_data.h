// The built-in terrain as the build made it (seed 23, by the terrain
// generator) and built into the program, compressed: start-up unpacks it in
// a millisecond where generating it takes a third of a second.
#ifndef FLYOVER_MAPS_BUILTIN_DATA_H
#define FLYOVER_MAPS_BUILTIN_DATA_H

#include "frame/types.h"

// Heights (512 x 512, row 0 first), colour indices (the same), then the
// palette (256 times red, green, blue): the unpacked layout.
enum { BUILTIN_CELLS = 512 * 512, BUILTIN_UNPACKED = 2 * BUILTIN_CELLS + 3 * 256 };

// Fills `unpacked` (BUILTIN_UNPACKED bytes); 1 on success.
int Unpack_Builtin_Terrain(UCHAR* unpacked);

#endif
