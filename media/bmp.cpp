/*
 * Lays out a BMP in one zero-filled buffer, each field at its fixed byte offset, then passes the
 * finished bytes to an AtomicFile. Encoding does no I/O, so the error text returned by a write
 * comes from the file alone. The shared grey palette can serve as the one an image points to.
 */
#include "media/bmp.h"

#include <algorithm>

#include "media/atomic_file.h"

namespace media {

namespace {

// 1078 bytes, which is also the offset of the first pixel.
constexpr std::size_t kHeaderBytes = 14 + 40 + 256 * 4;

// Low byte first whatever the host's byte order; `out` must already reach at + 1.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// Built on the first call and kept until the program ends, so an image may hold a pointer to it.
const Palette& grey_palette() {
    static const Palette palette = [] {
        Palette p{};
        for (std::size_t i = 0; i < p.size(); ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            p[i] = {v, v, v};
        }
        return p;
    }();
    return palette;
}

std::vector<std::uint8_t> encode_indexed_bmp(const IndexedImage& image) {
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    // Rounds up to a multiple of 4: a width of 5 gives 8, and 8 stays 8.
    const std::size_t stride = (width + 3) & ~std::size_t{3};
    const std::size_t pixel_bytes = stride * height;

    // The zeros also supply what is not written below: the reserved and compression fields, each
    // palette entry's fourth byte and the row padding.
    std::vector<std::uint8_t> out(kHeaderBytes + pixel_bytes, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, static_cast<std::uint32_t>(out.size()));  // bfSize
    put32(out, 10, kHeaderBytes);                           // bfOffBits
    put32(out, 14, 40);                                     // biSize
    put32(out, 18, static_cast<std::uint32_t>(width));
    put32(out, 22, static_cast<std::uint32_t>(height));       // positive: bottom-up
    put16(out, 26, 1);                                        // biPlanes
    put16(out, 28, 8);                                        // biBitCount
    put32(out, 34, static_cast<std::uint32_t>(pixel_bytes));  // biSizeImage
    put32(out, 38, 2835);                                     // 72 dots per inch
    put32(out, 42, 2835);
    put32(out, 46, 256);  // biClrUsed
    put32(out, 50, 256);  // biClrImportant

    for (std::size_t i = 0; i < 256; ++i) {
        const Rgb& c = (*image.palette)[i];
        out[54 + 4 * i] = c.blue;
        out[54 + 4 * i + 1] = c.green;
        out[54 + 4 * i + 2] = c.red;
    }
    for (std::size_t row = 0; row < height; ++row) {
        // Source rows are packed, so they step by width, not stride. With a height of 3, file row
        // 0 comes from image row 2.
        const std::uint8_t* from = image.pixels.data() + (height - 1 - row) * width;
        std::copy(from, from + width, out.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes + row * stride));
    }
    return out;
}

std::string write_indexed_bmp(const std::string& path, const IndexedImage& image) {
    const std::vector<std::uint8_t> bytes = encode_indexed_bmp(image);
    AtomicFile file(path);
    if (!file.stream()) return file.error();
    // A short write is left for commit() to report.
    std::fwrite(bytes.data(), 1, bytes.size(), file.stream());
    if (!file.commit()) return file.error();
    return {};
}

}  // namespace media
