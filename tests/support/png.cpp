/*
 * Reads PNG files into plain vectors and writes grey ones, by two routes through libpng. The
 * palette reader and the grey writer use the low-level interface, whose errors jump back to a
 * setjmp in a helper that owns nothing. The public function around each helper holds the file, the
 * libpng structs and the buffers, and releases them whether the helper succeeded or not. The
 * colour and size readers use the simplified interface, which reports failure by its return value
 * instead.
 */
#include "tests/support/png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace testing_support {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors by longjmp: nothing with a destructor lives in here.
bool read_into(png_structp png, png_infop info, std::FILE* file, IndexedPng& out) {
    // setjmp gives 0 on the direct call and non-zero when libpng jumps back here, so any later
    // error in this function ends as false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    // With no transform asked for, the rows keep the file's raw palette indices. They belong to
    // info, so they are copied out before the caller destroys it.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    // Only at 8 bits is one byte one pixel; a 4-bit palette file packs two into a byte and is
    // refused.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8) return false;
    out.width = int(png_get_image_width(png, info));
    out.height = int(png_get_image_height(png, info));
    png_bytepp rows = png_get_rows(png, info);
    out.indices.reserve(std::size_t(out.width) * std::size_t(out.height));
    for (int y = 0; y < out.height; ++y) out.indices.insert(out.indices.end(), rows[y], rows[y] + out.width);
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    for (int i = 0; i < count; ++i) out.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
    return true;
}

bool write_from(png_structp png, png_infop info, std::FILE* file, int width, int height, int bits,
                std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bits, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    return true;
}

}  // namespace

std::optional<IndexedPng> read_indexed_png(const std::filesystem::path& path) {
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    IndexedPng out;
    const bool ok = read_into(png, info, file.get(), out);
    // Reached after success and failure alike; it also frees the rows and the palette that info
    // owns.
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return std::nullopt;
    return out;
}

std::optional<RgbPng> read_png_colours(const std::filesystem::path& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
    png.format = PNG_FORMAT_RGB;
    // The size depends on the format, so the format is set first: 3 bytes a pixel here.
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    RgbPng image{int(png.width), int(png.height), {}};
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) image.pixels.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
    return image;
}

std::pair<int, int> png_size(const std::filesystem::path& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return {0, 0};
    const std::pair<int, int> size{int(png.width), int(png.height)};
    // No finish_read follows to release the reader's state, so it is freed by hand.
    png_image_free(&png);
    return size;
}

bool write_grey_png(const std::filesystem::path& path, int width, int height, int bits,
                    const std::vector<std::uint16_t>& samples) {
    const int bytes = bits / 8;
    // Starts as zeros: too few samples leave the rest black, and the loop ignores surplus ones.
    std::vector<std::uint8_t> data(std::size_t(width) * std::size_t(height) * std::size_t(bytes));
    for (std::size_t i = 0; i < samples.size() && i * std::size_t(bytes) < data.size(); ++i) {
        if (bytes == 2) {
            // 0x1234 is stored as 0x12, 0x34.
            data[2 * i] = std::uint8_t(samples[i] >> 8);  // PNG is big-endian
            data[2 * i + 1] = std::uint8_t(samples[i]);
        } else {
            data[i] = std::uint8_t(samples[i]);
        }
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    // The row pointers lead into data, which must stay unchanged until the write ends. At width 3
    // and 16 bits, row 1 starts at byte 6.
    for (int y = 0; y < height; ++y) rows[std::size_t(y)] = data.data() + std::size_t(y) * std::size_t(width * bytes);
    const File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool ok = write_from(png, info, file.get(), width, height, bits, rows);
    png_destroy_write_struct(&png, &info);
    return ok;
}

}  // namespace testing_support
