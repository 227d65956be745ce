#include "media/png.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <png.h>
#include <vector>

namespace media {

namespace {

// Where libpng's callbacks leave the reason of a failure.
struct PngFailure {
    std::FILE* out = nullptr;
    int write_errno = 0;
    char message[200] = "";
};

// libpng requires that an error handler never return, so this one saves the message, cut to 199
// characters, and jumps to the setjmp in encode.
extern "C" void on_png_error(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}
extern "C" void on_png_warning(png_structp, png_const_charp) {}

extern "C" void write_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* failure = static_cast<PngFailure*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, failure->out) != length) {
        // EIO stands in when errno gives no reason, so write_errno is non-zero after a failed
        // write.
        failure->write_errno = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}
extern "C" void flush_png(png_structp) {}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    explicit PngWriter(PngFailure& failure) {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
        if (png) info = png_create_info_struct(png);
    }
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
};

// What a picture is made of for libpng: its size, its rows and, for an
// indexed one, its colours (for a true-colour one, none: its 32-bit words
// lose their alpha byte on the way).
struct PngPicture {
    int width = 0, height = 0;
    png_bytep* rows = nullptr;
    png_color* colors = nullptr;
};

// libpng reports errors by longjmp; keep that frame free of C++ objects.
bool encode(PngWriter& w, PngFailure& failure, const PngPicture& picture) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &failure, write_png_bytes, flush_png);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 picture.colors ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (picture.colors) png_set_PLTE(w.png, w.info, picture.colors, 256);
    png_write_info(w.png, w.info);
    if (!picture.colors) {
        // 0xAARRGGBB words: B, G, R, A in memory on a little-endian host.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        png_set_bgr(w.png);
        png_set_filler(w.png, 0, PNG_FILLER_AFTER);
#else
        png_set_filler(w.png, 0, PNG_FILLER_BEFORE);
#endif
    }
    png_write_image(w.png, picture.rows);
    png_write_end(w.png, w.info);
    return true;
}

// The rows of a picture `width` pixels wide, as libpng takes them:
// non-const pointers it only reads from when writing.
template <typename Pixel>
std::vector<png_bytep> rows_of(std::span<const Pixel> pixels, int width, int height) {
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = reinterpret_cast<png_bytep>(const_cast<Pixel*>(pixels.data() + y * static_cast<std::size_t>(width)));
    return rows;
}

std::string write_png(AtomicFile& file, const PngPicture& picture) {
    if (!file.stream()) return file.error();
    PngFailure failure;
    failure.out = file.stream();
    PngWriter writer(failure);
    if (!writer.png || !writer.info) return "out of memory";
    if (!encode(writer, failure, picture)) {
        file.discard();
        if (failure.write_errno != 0) return std::strerror(failure.write_errno);
        return std::string("cannot encode PNG: ") + failure.message;
    }
    if (!file.commit()) return file.error();
    return {};
}

}  // namespace

std::string write_indexed_png(AtomicFile& file, const IndexedImage& image) {
    std::array<png_color, 256> colors{};
    for (std::size_t i = 0; i < 256; ++i) {
        const Rgb& c = (*image.palette)[i];
        colors[i] = png_color{c.red, c.green, c.blue};
    }
    auto rows = rows_of(image.pixels, image.width, image.height);
    return write_png(file, {image.width, image.height, rows.data(), colors.data()});
}

std::string write_rgb_png(AtomicFile& file, const ArgbImage& image) {
    auto rows = rows_of(image.pixels, image.width, image.height);
    return write_png(file, {image.width, image.height, rows.data(), nullptr});
}

}  // namespace media
