// flyover-maps: makes, converts, checks and previews map files. Each
// command reports its own errors on standard error, one line naming the file
// or argument, and returns the exit status (0 done, 1 failed).
#ifndef FLYOVER_TOOLS_MAPS_TOOL_H
#define FLYOVER_TOOLS_MAPS_TOOL_H

#include <cstdint>

#include "media/elevation.h"
#include <optional>
#include <string>
#include <vector>

namespace maps_tool {

// The two output files of generate and convert.
struct OutputPair {
    std::string height;
    std::string color;
};

int generate(std::uint32_t seed, const OutputPair& out);

struct HeightRange {
    double low = 0;
    double high = 0;
};

// A rectangle of the source, in its pixels.
struct Crop {
    int x = 0, y = 0, width = 0, height = 0;
};

// Painted from the heights with the generator's materials.
inline constexpr const char* kAutoColor = "auto";

struct ConvertOptions {
    std::string height_image;              // an image, an SRTM .hgt tile or a TIFF elevation raster
    std::string color_image = kAutoColor;  // or an image
    // Input units. None: the source's lowest .. highest (elevation data
    // from 0, sea level, when it reaches down to it).
    std::optional<HeightRange> range;
    std::optional<Crop> crop;
    int sea_level = 0;              // map height of the range's low end and of the sea
    std::optional<int> max_height;  // of its high end; none: the highest that flies well
    bool dither = true;
    media::VoidFill voids = media::VoidFill::by_surroundings;
    // Whether the edges are bent to meet; none: for elevation data, not
    // for images.
    std::optional<bool> seamless;
    OutputPair out;
};

int convert(const ConvertOptions& options);

int info(const std::vector<std::string>& files);

struct View {
    int x = 256, y = 256, z = 700, pitch = 80, heading = 480;
};

int preview(const std::string& height_map, const std::string& color_map, const std::string& out,
            const std::optional<View>& view);

// Option values; each gives the message for a bad one, or "" when good.
std::string parse_seed(const std::string& text, std::uint32_t& seed);
std::string parse_height_range(const std::string& text, HeightRange& range);
std::string parse_view(const std::string& text, View& view);
std::string parse_crop(const std::string& text, Crop& crop);
// A map height 0 .. 255 given to `option`.
std::string parse_map_height(const std::string& option, const std::string& text, int& height);

// Prints "flyover-maps: MESSAGE" on standard error and returns 1.
int fail(const std::string& message);

}  // namespace maps_tool

#endif
