// Types shared by the program's subsystems: the scalar names of the map
// records and the palette entry.
#ifndef FLYOVER_BASE_TYPES_H
#define FLYOVER_BASE_TYPES_H

#include <cstdint>

typedef std::uint8_t BYTE;
typedef std::uint8_t UCHAR;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::uint32_t LONG;  // declared unsigned; read as signed where used

// One palette colour, 8-bit components, in red-green-blue order.
typedef struct tagPALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
} PALETTEENTRY, *LPPALETTEENTRY;

static_assert(sizeof(PALETTEENTRY) == 4);

#endif
