// Uncompressed 8-bit indexed BMP files: a 14-byte file header, the 40-byte
// info header, 256 palette entries and the rows stored bottom-up, each
// padded to a multiple of 4 bytes.
#ifndef FLYOVER_MEDIA_BMP_H
#define FLYOVER_MEDIA_BMP_H

#include <cstdint>
#include <string>
#include <vector>

#include "media/png.h"

namespace media {

// Entry i is grey level i: a height map's palette, so that image viewers
// show its heights as shades of grey.
const Palette& grey_palette();

// The whole file's bytes.
std::vector<std::uint8_t> encode_indexed_bmp(const IndexedImage& image);

// Writes the image whole or not at all. Empty on success, else the reason.
std::string write_indexed_bmp(const std::string& path, const IndexedImage& image);

}  // namespace media

#endif
