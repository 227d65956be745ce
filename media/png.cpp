#include "media/png.h"

#include <csetjmp>
#include <png.h>
#include <vector>

#include "media/atomic_file.h"

namespace media {

namespace {

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngWriter() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png) info = png_create_info_struct(png);
    }
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
};

// libpng reports errors by longjmp; keep that frame free of C++ objects.
bool encode(PngWriter& w, std::FILE* out, const IndexedImage& image, png_color* colors,
            png_bytep* rows) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_init_io(w.png, out);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(w.png, w.info, colors, 256);
    png_write_info(w.png, w.info);
    png_write_image(w.png, rows);
    png_write_end(w.png, w.info);
    return true;
}

}  // namespace

std::string write_indexed_png(const std::string& path, const IndexedImage& image) {
    AtomicFile file(path);
    if (!file.stream()) return file.error();
    PngWriter writer;
    if (!writer.png || !writer.info) return "out of memory";

    std::array<png_color, 256> colors{};
    for (std::size_t i = 0; i < 256; ++i) {
        const Rgb& c = (*image.palette)[i];
        colors[i] = png_color{c.red, c.green, c.blue};
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // libpng takes non-const row pointers but only reads them when writing.
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(image.pixels.data() + static_cast<std::size_t>(y) * image.width);
    }
    if (!encode(writer, file.stream(), image, colors.data(), rows.data())) return "cannot encode PNG";
    if (!file.commit()) return file.error();
    return {};
}

}  // namespace media
