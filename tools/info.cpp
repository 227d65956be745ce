#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>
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

// The palette's colours: as many as the header says, or for none (0) as
// many as the pixels' bits can index; but never more than they can, nor
// than the file holds between the headers and the pixel array (the loader
// takes the last biSizeImage bytes for the pixels).
std::string palette_colours(const bitmap_file& record, std::uintmax_t file_size) {
    const BITMAPINFOHEADER& info = record.bitmapinfoheader;
    constexpr std::uintmax_t kHeaders = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    const std::uintmax_t indexed = info.biBitCount <= 8 ? std::uintmax_t{1} << info.biBitCount : 0;
    const std::uintmax_t claimed = info.biClrUsed != 0 ? info.biClrUsed : indexed;
    const std::uintmax_t held =
        file_size > kHeaders + info.biSizeImage ? (file_size - kHeaders - info.biSizeImage) / 4 : 0;
    const std::uintmax_t most = std::min(held, info.biBitCount <= 8 ? indexed : held);
    if (claimed <= most) return std::to_string(claimed) + " palette colours";
    return std::to_string(most) + " palette colours (the header's " + std::to_string(claimed) + " is more than " +
           (most == held ? "the file holds" : "the pixels can index") + ")";
}

// "512x512, 8 bits per pixel, 256 palette colours" from the headers.
std::string describe(const std::string& path, const bitmap_file& record) {
    const BITMAPINFOHEADER& info = record.bitmapinfoheader;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    char text[160];
    std::snprintf(text, sizeof text, "%dx%d, %u bits per pixel, ", static_cast<int>(info.biWidth),
                  static_cast<int>(info.biHeight), static_cast<unsigned>(info.biBitCount));
    return text + palette_colours(record, ec ? 0 : size);
}

// Height maps have a grey palette (entry i is i, i, i); colour maps do not.
bool is_height_map(const bitmap_file& record) {
    for (int i = 0; i < 256; ++i) {
        const PALETTEENTRY& e = record.palette[i];
        if (e.peRed != i || e.peGreen != i || e.peBlue != i) return false;
    }
    return true;
}

// "12.5%"; a share that one decimal would show as none, or as all, says so.
std::string percent(std::size_t part, std::size_t whole) {
    if (part == 0) return "0%";
    if (part == whole) return "100%";
    const double share = 100.0 * static_cast<double>(part) / static_cast<double>(whole);
    if (share < 0.1) return "under 0.1%";
    if (share > 99.9) return "over 99.9%";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", share);
    return text;
}

// `text` as a shell reads it back: as it is when nothing in it is special.
std::string shell_word(const std::string& text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || std::strchr("_./+-:,=@%", c) != nullptr;
    });
    if (plain) return text;
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command that makes a map of `path`, and the files it writes.
std::string convert_command(const std::string& path) {
    const std::string stem = std::filesystem::path(path).stem().string();
    return "make a map of it with: flyover-maps convert " + shell_word(path) + " (writes " + stem + "-height.bmp and " +
           stem + "-color.bmp here)";
}

// For an ordinary image: the loader's reason, with the exact command in
// place of its general hint.
std::string image_note(const std::string& path, std::string why) {
    if (!media::is_image_file(path)) return why;
    constexpr std::string_view kHint = "; flyover-maps convert makes a flyable file of it";
    if (why.ends_with(kHint)) why.resize(why.size() - kHint.size());
    return why + "; " + convert_command(path);
}

// For a file that is elevation data rather than a map: what it holds and
// how to fly it. Empty for anything else.
std::string elevation_note(const std::string& path) {
    // A pipe or a device is no elevation data, and reading it could wait forever.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    media::Elevation raster;
    if (!media::is_elevation_file(path)) return {};
    // Elevation data that cannot be read is said as convert says it.
    if (std::string why = media::read_elevation(path, raster); !why.empty())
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
    const std::string blocks =
        raster.step > 1 ? " blocks of " + std::to_string(raster.step) + "x" + std::to_string(raster.step) + " samples"
                        : "";
    char text[400];
    if (voids == raster.samples.size())
        std::snprintf(text, sizeof text, "elevation data (%dx%d) without a single value", raster.width, raster.height);
    else
        std::snprintf(text, sizeof text, "elevation data (%dx%d%s, %g to %g, %s no data), not a map", raster.width,
                      raster.height, blocks.c_str(), static_cast<double>(low), static_cast<double>(high),
                      percent(voids, raster.samples.size()).c_str());
    return text + ("; " + convert_command(path));
}

}  // namespace

int info(const std::vector<std::string>& files) {
    int status = 0;
    for (const std::string& path : files) {
        MapRecord map;
        const std::string why = map.load(path);
        if (why.empty()) {
            std::printf("%s: usable map, %s", path.c_str(), describe(path, map.record()).c_str());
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
            std::printf("%s: not usable: %s (%s)\n", path.c_str(), why.c_str(), describe(path, map.record()).c_str());
            status = 1;
        } else {
            const std::string elevation = elevation_note(path);
            std::printf("%s: not usable: %s\n", path.c_str(),
                        (elevation.empty() ? image_note(path, why) : elevation).c_str());
            status = 1;
        }
    }
    return status;
}

}  // namespace maps_tool
