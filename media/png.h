// PNG files: indexed (palette) pictures, and true-colour ones.
#ifndef FLYOVER_MEDIA_PNG_H
#define FLYOVER_MEDIA_PNG_H

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "media/atomic_file.h"

namespace media {

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
using Palette = std::array<Rgb, 256>;

struct IndexedImage {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> pixels;  // width * height indices, row 0 first
    const Palette* palette = nullptr;
};

// Writes the image into an output opened earlier, committed once written:
// whole or not at all. Empty on success, else the reason ("No space left on
// device").
std::string write_indexed_png(AtomicFile& file, const IndexedImage& image);
// The same into the file at `path`.
inline std::string write_indexed_png(const std::string& path, const IndexedImage& image, Dash dash = Dash::file) {
    AtomicFile file(path, dash);
    return write_indexed_png(file, image);
}

struct ArgbImage {
    int width = 0;
    int height = 0;
    std::span<const std::uint32_t> pixels;  // width * height 0xAARRGGBB words, row 0 first
};

// The image as an 8-bit RGB PNG (alpha dropped), as write_indexed_png does.
std::string write_rgb_png(AtomicFile& file, const ArgbImage& image);

}  // namespace media

#endif
