// 8-bit indexed BMP files read into bitmap_file records: both headers as
// stored, the palette turned to red-green-blue, the pixel rows top-down.
#ifndef FLYOVER_MAPS_BITMAP_H
#define FLYOVER_MAPS_BITMAP_H

#include <cstddef>

#include "program/base/types.h"

#pragma pack(push, 1)
typedef struct tagBITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
} BITMAPFILEHEADER;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;
#pragma pack(pop)

static_assert(sizeof(BITMAPFILEHEADER) == 14);
static_assert(sizeof(BITMAPINFOHEADER) == 40);

typedef struct bitmap_file_tag {
    BITMAPFILEHEADER bitmapfileheader;
    BITMAPINFOHEADER bitmapinfoheader;
    PALETTEENTRY palette[256];
    UCHAR* buffer;
} bitmap_file, *bitmap_file_ptr;

// Size of a map side, in pixels; a map file is exactly this square.
enum { MAP_SIZE = 512 };

// The largest pixel array read (16 MiB, 4096 x 4096 pixels): a file that
// claims more is refused from its header.
enum { MAX_PIXEL_ARRAY_BYTES = 1 << 24 };

// 1 loaded, 0 failed. Only a regular file is read (a pipe or a device is
// refused without waiting for it). A file this cannot read safely (no "BM", not 8 bits
// per pixel, compressed, a width or height below 1, a pixel array size of
// 0 or below width x height, shorter than its headers and pixels, a pixel
// array over MAX_PIXEL_ARRAY_BYTES) fails
// with the file closed and no array held.
int Load_Bitmap_File(bitmap_file_ptr bitmap, const char* filename);

// Releases the pixel array, if any. Always 1.
int Unload_Bitmap_File(bitmap_file_ptr bitmap);

// Why the last Load_Bitmap_File failed, e.g. "cannot open: No such file or
// directory"; "" after a success.
const char* Bitmap_Load_Failure(void);

// Why the last Load_Bitmap_File into this record failed; "" after a
// success or before any load. Kept for the last few records loaded.
const char* Bitmap_Record_Failure(const bitmap_file* bitmap);

// 1 when a loaded record is a usable map (512 x 512). Otherwise 0, with the
// reason ("640x480, a map must be 512x512") in `reason`.
int Bitmap_Is_Map(const bitmap_file* bitmap, char* reason, std::size_t reason_size);

// 1 when the named file loads as a usable map; otherwise 0 and the reason.
// Reads the file through Load_Bitmap_File, so it makes the same checks.
int Check_Map_File(const char* filename, char* reason, std::size_t reason_size);

#endif
