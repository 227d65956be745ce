// Reading ordinary images that come from anywhere: PNG through libpng, JPEG
// through libjpeg-turbo (both made and fuzzed for untrusted files), BMP, TGA
// and binary PNM through stb_image, which has no such library to hand them
// to (after a check for the input known to break stb_image 2.27). GIF, PSD,
// HDR and PIC are not read. The whole file is read into memory, its header
// held against size limits, and only then decoded, in the file's own
// channels and depth.
#ifndef FLYOVER_MEDIA_IMAGE_INPUT_H
#define FLYOVER_MEDIA_IMAGE_INPUT_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace media {

constexpr std::size_t kMaxImageFileBytes = std::size_t{256} << 20;
constexpr int kMaxImageSide = 16384;
constexpr long long kMaxImagePixels = 1LL << 26;

// Interleaved samples, row 0 first: channels is 1 (grey), 2 (grey, alpha),
// 3 (RGB) or 4 (RGBA); samples are 8-bit (0..255) or 16-bit (0..65535).
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::variant<std::vector<std::uint8_t>, std::vector<std::uint16_t>> samples;

    int bits() const { return samples.index() == 0 ? 8 : 16; }
};

// Reads the whole file, turning down one of more than kMaxImageFileBytes
// (or a stream that goes on longer). Empty on success, else one line.
std::string read_input_file(const std::string& path, std::vector<std::uint8_t>& bytes);

// Reads and decodes the file. Empty on success, else one line naming the
// file and what is wrong ("x.png: not a readable image (...)").
std::string read_image(const std::string& path, Image& image);

// The same for bytes already in memory; name stands for the file in errors.
// An image of more than max_pixels is refused from its header.
std::string decode_image(const std::string& name, std::span<const std::uint8_t> data, Image& image,
                         long long max_pixels = kMaxImagePixels);

// One sample a pixel in the image's own units: grey as it is, colour as
// (77 R + 150 G + 29 B) / 256 rounded down; alpha is ignored.
std::vector<std::uint16_t> luminance(const Image& image);

// Four bytes a pixel, 16-bit samples reduced to their high byte, grey
// spread to all three colours, alpha always 255.
std::vector<std::uint8_t> opaque_rgba(const Image& image);

// False for a binary PNM whose width, height or maximum value has more than
// nine digits: stb_image reads them into an int without a bound.
bool pnm_header_numbers_fit(std::span<const std::uint8_t> data);

}  // namespace media

#endif
