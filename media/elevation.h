// Reading elevation rasters: SRTM .hgt tiles (raw big-endian 16-bit
// samples, 1201 or 3601 a side, -32768 where there is no data) and TIFF or
// GeoTIFF files of one sample a pixel (8, 16 or 32-bit integers, 32 or
// 64-bit floating point; GDAL's no-data tag is honoured). The file is read
// whole under the image input's limits and checked against the same size
// limits before any sample is decoded.
#ifndef FLYOVER_MEDIA_ELEVATION_H
#define FLYOVER_MEDIA_ELEVATION_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace media {

// Row 0 first; the file's own units (metres for SRTM). NaN where the file
// has no data.
struct Elevation {
    int width = 0;
    int height = 0;
    std::vector<float> samples;
};

inline constexpr std::int16_t kHgtNoData = -32768;

// True when `name` and `data` are an elevation raster for
// decode_elevation, known by content whatever the name: a TIFF file (by its
// signature), or what is no PNG, JPEG, BMP or GIF (by theirs) and has an
// SRTM tile's size or a name ending in .hgt.
bool is_elevation(const std::string& name, std::span<const std::uint8_t> data);

// True when `data` opens with a TIFF file's signature.
bool is_tiff(std::span<const std::uint8_t> data);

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

}  // namespace media

#endif
