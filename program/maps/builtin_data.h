// The built-in terrain as the build made it (seed 23, by the terrain
// generator), built into the program packed: start-up unpacks it in a
// millisecond where generating it takes a third of a second.
#ifndef FLYOVER_MAPS_BUILTIN_DATA_H
#define FLYOVER_MAPS_BUILTIN_DATA_H

#include "program/base/types.h"

// The unpacked layout: the height map's file, then the colour map's, each
// an 8-bit 512 x 512 BMP file exactly as `flyover-maps generate` writes it.
enum { BUILTIN_SEED = 23 };  // the generator's seed (terrain::kDefaultSeed)
enum { BUILTIN_FILE_BYTES = 14 + 40 + 256 * 4 + 512 * 512, BUILTIN_UNPACKED = 2 * BUILTIN_FILE_BYTES };

// The packed format (builtin_terrain/pack_builtin.cpp writes it): the
// unpacked bytes, each less the byte BUILTIN_ROW before it (the map row
// above, in the pixels), as one zlib stream. Deflate packs that a fifth
// smaller than the bytes as they are.
enum { BUILTIN_ROW = 512 };

// Fills `unpacked` (BUILTIN_UNPACKED bytes) with the two files; 1 on
// success. Natively it inflates the copy built into the program
// (builtin_data.cpp); the page's build, which builds nothing in, reads what
// the page fetched and inflated (web/builtin_terrain.cpp).
int Unpack_Builtin_Terrain(UCHAR* unpacked);

// Adds the rows back, in place, from the start on: the step after
// inflating the packed format.
void Add_Builtin_Rows(UCHAR* unpacked);

#endif
