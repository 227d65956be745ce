// The built-in terrain as the build made it (seed 23, by the terrain
// generator), built into the program compressed: start-up unpacks it in a
// millisecond where generating it takes a third of a second.
#ifndef FLYOVER_MAPS_BUILTIN_DATA_H
#define FLYOVER_MAPS_BUILTIN_DATA_H

#include "program/base/types.h"

// The unpacked layout: the height map's file, then the colour map's, each
// an 8-bit 512 x 512 BMP file exactly as `flyover-maps generate` writes it.
enum { BUILTIN_SEED = 23 };  // the generator's seed (terrain::kDefaultSeed)
enum { BUILTIN_FILE_BYTES = 14 + 40 + 256 * 4 + 512 * 512, BUILTIN_UNPACKED = 2 * BUILTIN_FILE_BYTES };

// Fills `unpacked` (BUILTIN_UNPACKED bytes) with the two files; 1 on success.
// (The web build, which builds nothing in, reads them from the page's packed
// file, web/builtin_terrain.cpp, or generates them.)
int Unpack_Builtin_Terrain(UCHAR* unpacked);

#endif
