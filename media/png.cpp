/*
 * Encodes a 256-colour image as an 8-bit palette PNG through libpng and commits the output file
 * only once the encoding has succeeded. libpng hands its bytes to a callback that writes them to
 * the file's stdio stream. A failure there or inside libpng leaves its reason in a shared
 * PngFailure and jumps back into encode, which returns false; the caller then discards the file
 * and returns the reason as text.
 */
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

// libpng reports errors by longjmp; keep that frame free of C++ objects.
bool encode(PngWriter& w, PngFailure& failure, const IndexedImage& image, png_color* colors, png_bytep* rows) {
    // Has to precede the libpng calls below: an error in one of them arrives here a second time,
    // with setjmp returning 1.
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &failure, write_png_bytes, flush_png);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(w.png, w.info, colors, 256);
    png_write_info(w.png, w.info);
    png_write_image(w.png, rows);
    png_write_end(w.png, w.info);
    return true;
}

}  // namespace

std::string write_indexed_png(AtomicFile& file, const IndexedImage& image) {
    if (!file.stream()) return file.error();
    PngFailure failure;
    failure.out = file.stream();
    PngWriter writer(failure);
    if (!writer.png || !writer.info) return "out of memory";

    std::array<png_color, 256> colors{};
    for (std::size_t i = 0; i < 256; ++i) {
        const Rgb& c = (*image.palette)[i];
        colors[i] = png_color{c.red, c.green, c.blue};
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    // Rows lie end to end without padding: at a width of 640, row 2 starts at index 1280.
    for (int y = 0; y < image.height; ++y) {
        // libpng takes non-const row pointers but only reads them when writing.
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(image.pixels.data() + static_cast<std::size_t>(y) * image.width);
    }
    if (!encode(writer, failure, image, colors.data(), rows.data())) {
        file.discard();
        // The system's reason goes first, as libpng's message would only be "write failed".
        if (failure.write_errno != 0) return std::strerror(failure.write_errno);
        return std::string("cannot encode PNG: ") + failure.message;
    }
    if (!file.commit()) return file.error();
    return {};
}

}  // namespace media
