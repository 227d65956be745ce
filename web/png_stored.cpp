// Indexed and RGB PNG files for the web build, without zlib: the image data goes in
// stored (uncompressed) deflate blocks, which every PNG reader takes.
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>
#include <zlib.h>

#include "media/atomic_file.h"
#include "media/png.h"

namespace media {

namespace {

// Most significant byte first, as PNG and the Adler-32 trailer need: 0x01020304 goes out as 01 02
// 03 04.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone, while the CRC covers type and data, so start is taken after
// the length is written. Copying 4 of the 5 characters drops the literal's NUL.
void chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::vector<std::uint8_t>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A zlib stream of stored blocks (at most 65535 bytes each) with its Adler-32.
std::vector<std::uint8_t> stored_zlib(const std::vector<std::uint8_t>& raw) {
    // The two header bytes, read as one big-endian number, must divide by 31: 0x7801 is 30721, or
    // 31 x 991.
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t at = 0;
    // The body runs once even for empty input, since the stream needs a final block.
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        // 1 marks the last block. For 70000 bytes, the first block holds 65535 with a 0 here, the
        // second 4465 with a 1.
        out.push_back(at + n == raw.size() ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        // The length is repeated with its bits inverted, low byte first like the length itself and
        // unlike PNG's own numbers.
        out.push_back(static_cast<std::uint8_t>(~n));
        out.push_back(static_cast<std::uint8_t>(~n >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    // Both sums stay below 65521, so each fits 16 bits of the trailer. The single byte 97 gives a
    // = 98 and b = 98, stored as 0x00620062.
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(out, (b << 16) | a);
    return out;
}

// The signature and the header of an 8-bit image of `colour_type` (2 RGB, 3 palette).
std::vector<std::uint8_t> begin_png(int width, int height, std::uint8_t colour_type) {
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, colour_type, 0, 0, 0});  // no interlace
    chunk(out, "IHDR", header);
    return out;
}

// The rows, each with its filter byte (none), as the image data; and the end.
void end_png(std::vector<std::uint8_t>& out, int height, std::size_t row_bytes,
             const std::function<void(std::size_t row, std::vector<std::uint8_t>& to)>& put_row) {
    std::vector<std::uint8_t> rows;
    // One extra byte a row for the filter: 320 x 200 indexed pixels need 321 x 200 = 64200 bytes.
    rows.reserve((row_bytes + 1) * static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        rows.push_back(0);
        put_row(y, rows);
    }
    chunk(out, "IDAT", stored_zlib(rows));
    chunk(out, "IEND", {});
}

std::vector<std::uint8_t> encode_indexed_png(const IndexedImage& image) {
    std::vector<std::uint8_t> out = begin_png(image.width, image.height, 3);
    std::vector<std::uint8_t> palette;
    // A colour's position here is the pixel value that selects it, so the order must be kept.
    for (const Rgb& c : *image.palette) palette.insert(palette.end(), {c.red, c.green, c.blue});
    chunk(out, "PLTE", palette);
    const auto width = static_cast<std::size_t>(image.width);
    end_png(out, image.height, width, [&](std::size_t y, std::vector<std::uint8_t>& to) {
        // Rows are taken as packed, with no padding: row y starts at pixel y * width.
        const auto row = image.pixels.subspan(y * width, width);
        to.insert(to.end(), row.begin(), row.end());
    });
    return out;
}

std::vector<std::uint8_t> encode_rgb_png(const ArgbImage& image) {
    std::vector<std::uint8_t> out = begin_png(image.width, image.height, 2);
    const auto width = static_cast<std::size_t>(image.width);
    // Alpha is dropped: 0xFF102030 becomes the bytes 10 20 30.
    end_png(out, image.height, width * 3, [&](std::size_t y, std::vector<std::uint8_t>& to) {
        for (const std::uint32_t argb : image.pixels.subspan(y * width, width))
            to.insert(to.end(), {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                                 static_cast<std::uint8_t>(argb)});
    });
    return out;
}

// Returns an empty string on success, otherwise the reason. The file is committed only after every
// byte was accepted.
std::string write_png_bytes(AtomicFile& file, const std::vector<std::uint8_t>& bytes) {
    if (!file.stream()) return file.error();
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
        // The message is copied before discard(), whose own calls could change errno.
        const std::string reason = std::strerror(errno);
        file.discard();
        return reason;
    }
    if (!file.commit()) return file.error();
    return {};
}

}  // namespace

std::string write_indexed_png(AtomicFile& file, const IndexedImage& image) {
    return write_png_bytes(file, encode_indexed_png(image));
}

std::string write_rgb_png(AtomicFile& file, const ArgbImage& image) {
    return write_png_bytes(file, encode_rgb_png(image));
}

}  // namespace media
