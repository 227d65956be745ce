// What a file is, told by its first bytes, its length and its name without
// decoding it: elevation data (a TIFF raster, an SRTM .hgt tile), an
// ordinary image, or neither. No library is needed, so the page's build
// judges dropped files with it too.
#ifndef FLYOVER_MEDIA_ELEVATION_KIND_H
#define FLYOVER_MEDIA_ELEVATION_KIND_H

#include <cstdint>
#include <span>
#include <string>

namespace media {

// TIFF's signature, little- or big-endian (BigTIFF's too).
bool is_tiff(std::span<const std::uint8_t> head);

// The side of an SRTM tile of this many bytes; 0 for no tile.
int hgt_side(std::uint64_t bytes);

// A name ending in .hgt, in any case.
bool ends_with_hgt(const std::string& name);

// True when `name` and `data` are an elevation raster for
// decode_elevation, known by content whatever the name: a TIFF file (by its
// signature), or what is no PNG, JPEG, BMP or GIF (by theirs) and has an
// SRTM tile's size or a name ending in .hgt.
bool is_elevation(const std::string& name, std::span<const std::uint8_t> data);

// The same for a file, told by its first bytes, its length or its name
// without reading the rest. A pipe, which can be read only once, is told
// by its name alone.
bool is_elevation_file(const std::string& path);

// A file that opens as a PNG, JPEG or BMP file does, or is named as a TGA
// or binary PNM file (which have no signature): an image that flyover-maps
// convert reads.
bool is_image_file(const std::string& path);

}  // namespace media

#endif
