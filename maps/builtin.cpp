#include "maps/builtin.h"

// Placeholder until the terrain generator lands: no built-in terrain.
int Builtin_Maps_Wanted(const char*, const char*) { return 0; }
int Load_Builtin_Maps(bitmap_file_ptr, bitmap_file_ptr) { return 0; }
