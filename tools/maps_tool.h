// flyover-maps: makes, converts, checks and previews map files. Each
// command reports its own errors on standard error, one line naming the file
// or argument, and returns the exit status (0 done, 1 failed).
#ifndef FLYOVER_TOOLS_MAPS_TOOL_H
#define FLYOVER_TOOLS_MAPS_TOOL_H

#include <cstdint>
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

struct ConvertOptions {
    std::string height_image;
    std::string color_image;
    std::optional<HeightRange> range;  // none: the image's own lowest .. highest
    bool dither = true;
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

// Prints "flyover-maps: MESSAGE" on standard error and returns 1.
int fail(const std::string& message);

}  // namespace maps_tool

#endif
