#include <cstdio>
#include <span>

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
    std::snprintf(text, sizeof text, "%dx%d, %u bits per pixel, %u palette colours",
                  static_cast<int>(info.biWidth), static_cast<int>(info.biHeight),
                  static_cast<unsigned>(info.biBitCount), colours);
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
            std::printf("%s: not usable: %s\n", path.c_str(), why.c_str());
            status = 1;
        }
    }
    return status;
}

}  // namespace maps_tool
