// Indexed and RGB PNG files for the web build, without zlib: the image data goes in
// stored (uncompressed) deflate blocks, which every PNG reader takes.
#include <cerrno>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "media/atomic_file.h"
#include "media/png.h"

namespace media {

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::vector<std::uint8_t>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A zlib stream of stored blocks (at most 65535 bytes each) with its Adler-32.
std::vector<std::uint8_t> stored_zlib(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out{0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        out.push_back(at + n == raw.size() ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(~n));
        out.push_back(static_cast<std::uint8_t>(~n >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(out, (b << 16) | a);
    return out;
}

std::vector<std::uint8_t> encode_indexed_png(const IndexedImage& image) {
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(image.width));
    put32(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit indices, palette, no interlace
    chunk(out, "IHDR", header);
    std::vector<std::uint8_t> palette;
    for (const Rgb& c : *image.palette) palette.insert(palette.end(), {c.red, c.green, c.blue});
    chunk(out, "PLTE", palette);
    std::vector<std::uint8_t> rows;
    const auto width = static_cast<std::size_t>(image.width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
        rows.push_back(0);  // filter: none
        const auto row = image.pixels.subspan(y * width, width);
        rows.insert(rows.end(), row.begin(), row.end());
    }
    chunk(out, "IDAT", stored_zlib(rows));
    chunk(out, "IEND", {});
    return out;
}

std::vector<std::uint8_t> encode_rgb_png(const ArgbImage& image) {
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(image.width));
    put32(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit channels, RGB, no interlace
    chunk(out, "IHDR", header);
    std::vector<std::uint8_t> rows;
    const auto width = static_cast<std::size_t>(image.width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
        rows.push_back(0);  // filter: none
        for (const std::uint32_t argb : image.pixels.subspan(y * width, width))
            rows.insert(rows.end(), {static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                                     static_cast<std::uint8_t>(argb)});
    }
    chunk(out, "IDAT", stored_zlib(rows));
    chunk(out, "IEND", {});
    return out;
}

std::string write_png_bytes(AtomicFile& file, const std::vector<std::uint8_t>& bytes) {
    if (!file.stream()) return file.error();
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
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
