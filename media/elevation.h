// Reading elevation rasters: SRTM .hgt tiles (raw big-endian 16-bit
// samples, 1201 or 3601 a side, -32768 where there is no data) and TIFF or
// GeoTIFF files of one sample a pixel (8, 16 or 32-bit integers, 32 or
// 64-bit floating point; GDAL's no-data tag is honoured). Every size is
// checked against the image input's limits, and every strip and tile
// against the file's length, before any sample is decoded.
#ifndef FLYOVER_MEDIA_ELEVATION_H
#define FLYOVER_MEDIA_ELEVATION_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace media {

// Row 0 first; the file's own units (metres for SRTM). NaN where the file
// has no data. A raster of more than kMaxElevationSide samples a side is
// read as the means of blocks of step x step of them.
struct Elevation {
    int width = 0;
    int height = 0;
    std::vector<float> samples;
    int step = 1;  // the file's samples a sample here, each way
};

inline constexpr int kMaxElevationSide = 4096;

inline constexpr std::int16_t kHgtNoData = -32768;

// True when `name` and `data` are an elevation raster for
// decode_elevation: a TIFF file (by its signature) or a file named *.hgt.
bool is_elevation(const std::string& name, std::span<const std::uint8_t> data);

// The same for a file, told by its first bytes or its name without reading
// the rest.
bool is_elevation_file(const std::string& path);

// Reads an elevation raster file: a TIFF file from disk, only the parts
// libtiff needs, so that memory follows the raster kept, not the file's
// length; anything else (an SRTM tile, a pipe) as decode_elevation reads it.
std::string read_elevation(const std::string& path, Elevation& out);

// Decodes an elevation raster. Empty on success, else one line naming the
// file and what is wrong ("x.hgt: not an SRTM tile (...)").
std::string decode_elevation(const std::string& name, std::span<const std::uint8_t> data, Elevation& out);

// Gives every no-data sample a value from its nearest samples with data
// (each takes the mean of the neighbours filled before it, nearest first).
// False when the raster has no data at all.
bool fill_voids(Elevation& elevation);

}  // namespace media

#endif
