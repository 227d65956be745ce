// Test helpers: PNG files read back as palette indices, and grey PNG files
// of 8 or 16 bits written, through libpng.
#ifndef FLYOVER_TESTS_TOOLS_PNG_READ_H
#define FLYOVER_TESTS_TOOLS_PNG_READ_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <png.h>
#include <string>
#include <vector>

namespace testing_support {

// An 8-bit palette picture in memory: width * height indices, top row first and without padding
// between rows. The palette has as many entries as the file stores, which can be fewer than 256.
struct IndexedPng {
    int width = 0, height = 0;
    std::vector<std::uint8_t> indices;
    std::vector<std::array<std::uint8_t, 3>> palette;
};

// Reads an 8-bit palette PNG; false if it is not one.
inline bool read_indexed_png(const std::string& path, IndexedPng& out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    // With no error handlers given, a libpng error jumps back here with a nonzero value. The block
    // is then skipped, ok stays false and the cleanup below still runs.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8) {
            out.width = static_cast<int>(png_get_image_width(png, info));
            out.height = static_cast<int>(png_get_image_height(png, info));
            png_bytepp rows = png_get_rows(png, info);
            out.indices.clear();
            // The identity transform leaves one index per byte. The rows belong to info and go
            // away with it, so they are copied.
            for (int y = 0; y < out.height; ++y) out.indices.insert(out.indices.end(), rows[y], rows[y] + out.width);
            png_colorp colors = nullptr;
            int count = 0;
            png_get_PLTE(png, info, &colors, &count);
            out.palette.clear();
            for (int i = 0; i < count; ++i) out.palette.push_back({colors[i].red, colors[i].green, colors[i].blue});
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
}

// Writes a grey PNG of 8 or 16 bits a sample; samples row 0 first.
inline bool write_grey_png(const std::string& path, int width, int height, int bits,
                           const std::vector<std::uint16_t>& samples) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // 1 or 2 bytes a sample. samples must not hold more than width * height values, or the loop
    // below writes past the end of data.
    const int bytes = bits / 8;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(width * height * bytes));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (bytes == 2) {
            // High byte first: 40000 is 0x9C40 and is stored as 0x9C, 0x40.
            data[2 * i] = static_cast<std::uint8_t>(samples[i] >> 8);  // PNG is big-endian
            data[2 * i + 1] = static_cast<std::uint8_t>(samples[i]);
        } else {
            // Keeps only the low byte, so 8-bit samples have to be 0 to 255.
            data[i] = static_cast<std::uint8_t>(samples[i]);
        }
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    // The pointers refer into data, which must not be resized from here on.
    for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = data.data() + y * width * bytes;
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits,
                     PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, info);
        // Set after the last libpng call, so an error in any of them leaves it false.
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ok;
}

}  // namespace testing_support

#endif
