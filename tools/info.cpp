#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>

#include "media/elevation.h"
#include "media/image_input.h"
#include "tools/flyable.h"
#include "tools/map_record.h"
#include "tools/maps_tool.h"

namespace maps_tool {

namespace {

// "512x512, 8 bits per pixel, 256 palette colours" from the headers.
std::string describe(const bitmap_file& record) {
    const BITMAPINFOHEADER& info = record.bitmapinfoheader;
    const unsigned colours = info.biClrUsed != 0 ? info.biClrUsed : 1u << info.biBitCount;
    char text[160];
    std::snprintf(text, sizeof text, "%dx%d, %u bits per pixel, %u palette colours", static_cast<int>(info.biWidth),
                  static_cast<int>(info.biHeight), static_cast<unsigned>(info.biBitCount), colours);
    return text;
}

// Height maps have a grey palette (entry i is i, i, i); colour maps do not.
bool is_height_map(const bitmap_file& record) {
    for (int i = 0; i < 256; ++i) {
        const PALETTEENTRY& e = record.palette[i];
        if (e.peRed != i || e.peGreen != i || e.peBlue != i) return false;
    }
    return true;
}

// For a file that is elevation data rather than a map: what it holds and
// how to fly it. Empty for anything else.
std::string elevation_note(const std::string& path) {
    // A pipe or a device is no elevation data, and reading it could wait forever.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    std::vector<std::uint8_t> bytes;
    media::Elevation raster;
    if (!media::read_input_file(path, bytes).empty() || !media::is_elevation(path, bytes)) return {};
    // Elevation data that cannot be read is said as convert says it.
    if (std::string why = media::decode_elevation(path, bytes, raster); !why.empty())
        return why.starts_with(path + ": ") ? why.substr(path.size() + 2) : why;
    float low = INFINITY, high = -INFINITY;
    std::size_t voids = 0;
    for (const float v : raster.samples) {
        if (std::isnan(v)) {
            ++voids;
            continue;
        }
        low = std::min(low, v);
        high = std::max(high, v);
    }
    char text[300];
    if (voids == raster.samples.size())
        std::snprintf(text, sizeof text, "elevation data (%dx%d) without a single value", raster.width, raster.height);
    else
        std::snprintf(text, sizeof text,
                      "elevation data (%dx%d, %g to %g, %.2g%% no data), not a map; "
                      "'flyover-maps convert --height %s --color auto HEIGHT.bmp COLOR.bmp' makes one",
                      raster.width, raster.height, static_cast<double>(low), static_cast<double>(high),
                      100.0 * static_cast<double>(voids) / static_cast<double>(raster.samples.size()), path.c_str());
    return text;
}

}  // namespace

int info(const std::vector<std::string>& files) {
    int status = 0;
    for (const std::string& path : files) {
        MapRecord map;
        const std::string why = map.load(path);
        if (why.empty()) {
            std::printf("%s: usable map, %s", path.c_str(), describe(map.record()).c_str());
            if (!is_height_map(map.record())) {
                std::printf("\n");
                continue;
            }
            const std::span<const std::uint8_t> heights(map.record().buffer, std::size_t{MAP_SIZE} * MAP_SIZE);
            const double share = share_above_ceiling(heights);
            std::printf(", height map: %.1f%% of it above the flight ceiling (height %d)\n", share * 100,
                        kCeilingHeight);
            if (const auto warning = ceiling_warning(path, share); !warning.empty())
                std::printf("%s\n", warning.c_str());
        } else if (map.loaded()) {
            std::printf("%s: not usable: %s (%s)\n", path.c_str(), why.c_str(), describe(map.record()).c_str());
            status = 1;
        } else {
            const std::string elevation = elevation_note(path);
            std::printf("%s: not usable: %s\n", path.c_str(), (elevation.empty() ? why : elevation).c_str());
            status = 1;
        }
    }
    return status;
}

}  // namespace maps_tool
