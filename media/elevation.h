// Reading elevation rasters: SRTM .hgt tiles (raw big-endian 16-bit
// samples, 1201 or 3601 a side, -32768 where there is no data) and TIFF or
// GeoTIFF files of one sample a pixel (8, 16 or 32-bit integers, 32 or
// 64-bit floating point; GDAL's no-data tag is honoured). Every size is
// checked against the image input's limits, and every strip and tile
// against the file's length, before any sample is decoded.
#ifndef FLYOVER_MEDIA_ELEVATION_H
#define FLYOVER_MEDIA_ELEVATION_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "media/elevation_kind.h"

namespace media {

// Row 0 first; the file's own units (metres for SRTM). NaN where the file
// has no data. A raster of more than kMaxElevationSide samples a side is
// read as the means of blocks of step x step of them.
struct Elevation {
    int width = 0;
    int height = 0;
    std::vector<float> samples;
    int step = 1;           // the file's samples a sample here, each way
    const char* kind = "";  // "SRTM tile" or "TIFF raster"
};

inline constexpr int kMaxElevationSide = 4096;

inline constexpr std::int16_t kHgtNoData = -32768;

// Reads an elevation raster file: a TIFF file from disk, only the parts
// libtiff needs, so that memory follows the raster kept, not the file's
// length; anything else (an SRTM tile, a pipe) as decode_elevation reads it.
std::string read_elevation(const std::string& path, Elevation& out);

// Decodes an elevation raster. Empty on success, else one line naming the
// file and what is wrong ("x.hgt: not an SRTM tile (...)").
std::string decode_elevation(const std::string& name, std::span<const std::uint8_t> data, Elevation& out);

// How no-data is filled: as sea or land by what surrounds each void, or
// all as one of them.
enum class VoidFill { by_surroundings, sea, land };

// Cells filled as each.
struct FilledVoids {
    std::size_t sea = 0, land = 0;
};

// Gives every no-data sample a value. A sea void is flat at `sea_value`; a
// land void takes a smooth surface through the data around it (close to
// each cell being the mean of its four neighbours, with no crease where
// fills from opposite shores meet), in time that grows with the raster's
// size, not its voids'. By its surroundings, a void is
// sea when it reaches the raster's edge and the data around it lies, by its
// median, at the coast: at or below sea level (0), or above it by no more
// than 2% of the highest data. False when the raster has no data at all.
bool fill_voids(Elevation& elevation, VoidFill how, float sea_value, FilledVoids* filled = nullptr);

// Samples so far beyond the rest of the data that no relief explains them
// (an undeclared no-data value, a corrupt sample): at each end at most one
// in a thousand of the samples (at least one), beyond the rest by more than
// a thousand times the rest's range (and at least a thousand units). They
// become no data (NaN), to be filled as voids are; a raster of fewer than
// 16 samples keeps all of them.
struct Outliers {
    std::size_t count = 0;
    float lowest = 0, highest = 0;  // of the samples dropped
};
Outliers drop_outliers(Elevation& elevation);

}  // namespace media

#endif
