// The one zlib call the host makes (the trace's CRC-32), for the web build:
// emscripten's sysroot has no zlib, and its zlib port downloads.
#ifndef FLYOVER_WEB_ZLIB_H
#define FLYOVER_WEB_ZLIB_H

#include <cstdint>

typedef unsigned int uInt;
typedef unsigned long uLong;
typedef unsigned char Bytef;
#define Z_NULL 0

// zlib's crc32: the standard CRC-32 (reflected 0xEDB88320), continued from
// `crc`; with a null buffer, the starting value 0.
uLong crc32(uLong crc, const Bytef* buf, uInt len);

#endif
