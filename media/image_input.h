// Reading ordinary images that come from anywhere: PNG through libpng, JPEG
// through libjpeg-turbo (both made and fuzzed for untrusted files), BMP, TGA
// and binary PNM through stb_image, which has no such library to hand them
// to (after a check for the input known to break stb_image 2.27). GIF, PSD,
// HDR and PIC are not read. Every header is held against size limits
// before any pixel is decoded. PNG and JPEG files are decoded as they are
// read; the stb_image formats are read whole and held to 64 MiB of pixels;
// an interlaced PNG, which comes whole, likewise. Images come in the file's
// own channels and depth, or, for a map, row by row into a grid of a size
// that memory allows.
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
// The same for standard input, from where it stands; `name` stands for it
// in errors.
std::string read_standard_input(const std::string& name, std::vector<std::uint8_t>& bytes);

// Reads and decodes the file. Empty on success, else one line naming the
// file and what is wrong ("x.png: not a readable image (...)").
std::string read_image(const std::string& path, Image& image);

// The same for bytes already in memory; name stands for the file in errors.
// An image of more than max_pixels is refused from its header.
std::string decode_image(const std::string& name, std::span<const std::uint8_t> data, Image& image,
                         long long max_pixels = kMaxImagePixels);

// An image read for a map: one channel of luminance, or four of opaque
// RGBA in 8 bits, as below. An image larger than the grid allows (4096 a
// side for luminance, 2048 for colour) comes as the means of blocks of
// step x step pixels, so that memory follows the map, not the file.
enum class ImageView { luminance, rgba };
inline constexpr int kMaxShrunkGreySide = 4096;
inline constexpr int kMaxShrunkColourSide = 2048;

struct ShrunkImage {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 or 4
    int step = 1;      // the file's pixels a sample here, each way
    std::vector<float> samples;
};

// Reads the file row by row (PNG and JPEG straight from the file as they
// decode). Empty on success, else one line naming the file.
std::string read_shrunk_image(const std::string& path, ImageView view, ShrunkImage& image);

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
