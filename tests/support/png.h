// Test helpers: PNG files read back through libpng (the palette pictures
// that flyover and flyover-maps write, as indices or in colour; any PNG in
// colour or just its size), and grey PNG files of 8 or 16 bits written as
// input for flyover-maps.
#ifndef FLYOVER_TESTS_SUPPORT_PNG_H
#define FLYOVER_TESTS_SUPPORT_PNG_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "media/png.h"

namespace testing_support {

struct IndexedPng {
    int width = 0, height = 0;
    std::vector<std::uint8_t> indices;  // row 0 first
    std::vector<media::Rgb> palette;    // as many entries as the file has
    std::uint8_t index(int x, int y) const { return indices[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    media::Rgb colour(int x, int y) const { return palette.at(index(x, y)); }
};

// An 8-bit palette PNG; none when the file is missing, broken or another kind of PNG.
std::optional<IndexedPng> read_indexed_png(const std::filesystem::path& path);

// Any PNG in its colours (alpha dropped), row 0 first; none when the file
// is not a readable PNG.
struct RgbPng {
    int width = 0, height = 0;
    std::vector<media::Rgb> pixels;
};
std::optional<RgbPng> read_png_colours(const std::filesystem::path& path);

// A PNG's width and height from its header; {0, 0} when it is not a PNG.
std::pair<int, int> png_size(const std::filesystem::path& path);

// A grey PNG of 8 or 16 bits a sample, row 0 first; false when it cannot be written.
bool write_grey_png(const std::filesystem::path& path, int width, int height, int bits,
                    const std::vector<std::uint16_t>& samples);

}  // namespace testing_support

#endif
