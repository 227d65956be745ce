// Test fixture: small elevation files made on the spot — SRTM .hgt tiles
// and TIFF rasters written through libtiff — and a relief of hills by the
// sea to fill them with.
#ifndef FLYOVER_TESTS_SUPPORT_ELEVATION_FILES_H
#define FLYOVER_TESTS_SUPPORT_ELEVATION_FILES_H

#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

// Metres at (u, v), both 0 .. 1: a few rounded hills on land that slopes
// down into the sea (below 0) towards u = 0.
inline double hills_by_the_sea(double u, double v) {
    struct Hill {
        double x, y, radius, height;
    };
    constexpr Hill kHills[] = {{0.35, 0.35, 0.16, 1800},
                               {0.7, 0.6, 0.2, 1500},
                               {0.55, 0.15, 0.1, 900},
                               {0.3, 0.8, 0.14, 1200},
                               {0.85, 0.2, 0.1, 700}};
    // The bare slope runs from -120 at u = 0 through 0 at u = 0.2 to 480 at u = 1.
    double h = 600 * u - 120;
    for (const Hill& hill : kHills) {
        // Squared distance from the hill's centre, measured in radii. The centre gives exp(0) = 1
        // and the full height; one radius away gives exp(-1), about 0.37, so the 1800 hill still
        // adds about 662 there.
        const double d2 = ((u - hill.x) * (u - hill.x) + (v - hill.y) * (v - hill.y)) / (hill.radius * hill.radius);
        h += hill.height * std::exp(-d2);
    }
    // A ripple of at most 60 either way. It vanishes at u = 0, where sin is 0, so that edge stays
    // below sea level.
    return h + 60 * std::sin(u * 19) * std::cos(v * 13);
}

// An SRTM tile of side x side big-endian samples, row 0 first.
inline void write_hgt(const std::string& path, int side, const std::vector<std::int16_t>& samples) {
    // The file size depends on side alone: missing samples stay 0, and the loop's second bound
    // drops surplus ones.
    std::string bytes(std::size_t(side) * std::size_t(side) * 2, '\0');
    for (std::size_t i = 0; i < samples.size() && 2 * i + 1 < bytes.size(); ++i) {
        // Unsigned, so that the shift and mask work on the plain bit pattern: -2 is 0xFFFE and is
        // stored as FF, FE.
        const auto v = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<char>(v >> 8);
        bytes[2 * i + 1] = static_cast<char>(v & 0xFF);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// The sample type is bits and format together. Floating point takes 32 or 64 bits, integers 8, 16
// or 32; the buffers are sized from bits, so the two must agree.
struct TiffLayout {
    int width = 0, height = 0;
    int bits = 32;
    int format = SAMPLEFORMAT_IEEEFP;
    int samples_per_pixel = 1;
    int tile = 0;  // 0: strips of 8 rows; else square tiles of this side
    int compression = COMPRESSION_NONE;
    const char* no_data = nullptr;  // GDAL's no-data tag, when given
};

// Writes `values` (row-major, samples_per_pixel a pixel) in the layout's
// sample type. False when libtiff cannot.
inline bool write_tiff(const std::string& path, const TiffLayout& layout, const std::vector<double>& values) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    static const TIFFFieldInfo kNoDataField[] = {
        {42113, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")}};
    // libtiff has to know tag 42113 on this handle before TIFFSetField can accept it further down.
    TIFFMergeFieldInfo(tif, kNoDataField, 1);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(layout.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(layout.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(layout.samples_per_pixel));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(layout.bits));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, std::uint16_t(layout.format));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.samples_per_pixel == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, std::uint16_t(layout.compression));
    if (layout.no_data) TIFFSetField(tif, 42113, layout.no_data);
    const int bytes = layout.bits / 8;
    // Step from one pixel to the next, as samples are interleaved: three 16-bit samples take 6
    // bytes. The loops below index values unchecked, so it must hold width * height *
    // samples_per_pixel entries.
    const std::size_t pixel_bytes = std::size_t(bytes) * std::size_t(layout.samples_per_pixel);
    // Stores one sample in the machine's own byte order, which is also the order libtiff gives a
    // file opened with "w", so nothing is swapped here. memcpy is used because the target is a
    // plain byte buffer.
    const auto put = [&](std::uint8_t* at, double v) {
        if (layout.format == SAMPLEFORMAT_IEEEFP && bytes == 4) {
            const float f = static_cast<float>(v);
            std::memcpy(at, &f, 4);
        } else if (layout.format == SAMPLEFORMAT_IEEEFP) {
            std::memcpy(at, &v, 8);
        } else if (bytes == 2) {
            // Signed values pass through int16_t first, because converting a negative double
            // straight to an unsigned type is undefined. -5 ends up as 0xFFFB.
            const auto s = layout.format == SAMPLEFORMAT_INT ? static_cast<std::uint16_t>(static_cast<std::int16_t>(v))
                                                             : static_cast<std::uint16_t>(v);
            std::memcpy(at, &s, 2);
        } else if (bytes == 1) {
            *at = static_cast<std::uint8_t>(static_cast<int>(v));
        } else {
            const auto s = static_cast<std::int32_t>(v);
            std::memcpy(at, &s, 4);
        }
    };
    // Once a write fails this stays false, and the && below skips the remaining writes while the
    // loops run out.
    bool ok = true;
    if (layout.tile > 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, std::uint32_t(layout.tile));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, std::uint32_t(layout.tile));
        std::vector<std::uint8_t> tile(std::size_t(layout.tile) * std::size_t(layout.tile) * pixel_bytes);
        for (int ty = 0; ty < layout.height; ty += layout.tile)
            for (int tx = 0; tx < layout.width; tx += layout.tile) {
                // Edge tiles are stored at full size. With width 100 and tile 64, the second tile
                // has only 36 columns of image; clearing keeps the previous tile's samples out of
                // the rest.
                std::fill(tile.begin(), tile.end(), 0);
                for (int y = ty; y < std::min(layout.height, ty + layout.tile); ++y)
                    for (int x = tx; x < std::min(layout.width, tx + layout.tile); ++x)
                        for (int s = 0; s < layout.samples_per_pixel; ++s)
                            put(tile.data() +
                                    (std::size_t(y - ty) * std::size_t(layout.tile) + std::size_t(x - tx)) *
                                        pixel_bytes +
                                    std::size_t(s * bytes),
                                values[(std::size_t(y) * std::size_t(layout.width) + std::size_t(x)) *
                                           std::size_t(layout.samples_per_pixel) +
                                       std::size_t(s)]);
                // libtiff finds the tile from a pixel position inside it, so tx and ty are passed
                // as pixels and not as tile numbers.
                ok = ok && TIFFWriteTile(tif, tile.data(), std::uint32_t(tx), std::uint32_t(ty), 0, 0) >= 0;
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(8));
        // One row, reused without clearing because each pass overwrites it whole.
        std::vector<std::uint8_t> row(std::size_t(layout.width) * pixel_bytes);
        for (int y = 0; y < layout.height; ++y) {
            for (std::size_t i = 0; i < std::size_t(layout.width) * std::size_t(layout.samples_per_pixel); ++i)
                put(row.data() + i * std::size_t(bytes),
                    values[std::size_t(y) * std::size_t(layout.width) * std::size_t(layout.samples_per_pixel) + i]);
            ok = ok && TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0) >= 0;
        }
    }
    // Closing writes out what is still buffered and the tag directory, and frees the handle, so it
    // runs after a failed write too.
    TIFFClose(tif);
    return ok;
}

}  // namespace testing_support

#endif
