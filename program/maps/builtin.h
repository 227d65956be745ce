// The built-in terrain: used when no map names are given and the default
// map files cannot be opened, so flyover flies on a machine with no files.
#ifndef FLYOVER_MAPS_BUILTIN_H
#define FLYOVER_MAPS_BUILTIN_H

#include "program/maps/bitmap.h"

// 1 when either default map file cannot be opened (a file that opens but is
// not a usable map is the user's, and keeps its error).
int Builtin_Maps_Wanted(const char* height_name, const char* color_name);

// Fills both records exactly as loading the generated pair of BMP files
// would: headers, converted palette, top-down pixel arrays. 1 on success.
int Load_Builtin_Maps(bitmap_file_ptr height, bitmap_file_ptr color);

#endif
