// Test fixture: 8-bit BMP files built byte by byte, with every header field
// open to change; map files written from a function of (x, y); and the one
// table of files that cannot be flown, with the reason the loader gives.
#ifndef FLYOVER_TESTS_SUPPORT_BMP_H
#define FLYOVER_TESTS_SUPPORT_BMP_H

#include <array>
#include <cstdint>
#include <climits>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace testing_support {

struct BmpSpec {
    std::int32_t width = 512;
    std::int32_t height = 512;
    std::uint16_t bit_count = 8;
    std::uint32_t compression = 0;
    std::uint32_t info_size = 40;
    std::int64_t size_image = -1;  // -1: width * height
    std::uint32_t off_bits = 1078;
    std::uint32_t clr_used = 256;
    std::vector<std::uint8_t> gap;   // bytes between the palette and the pixels
    std::vector<std::uint8_t> tail;  // bytes after the pixels
    // Palette as stored in the file: blue, green, red, reserved.
    std::array<std::array<std::uint8_t, 4>, 256> palette = [] {
        std::array<std::array<std::uint8_t, 4>, 256> p{};
        for (int i = 0; i < 256; ++i) p[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
        return p;
    }();
    // Pixels as stored (bottom row first). Empty: width * height zeros.
    std::vector<std::uint8_t> stored_pixels;
};

inline void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = std::uint8_t(v);
    out[at + 1] = std::uint8_t(v >> 8);
}
inline void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = std::uint8_t(v >> (8 * i));
}

inline std::vector<std::uint8_t> make_bmp(const BmpSpec& s) {
    std::vector<std::uint8_t> pixels = s.stored_pixels;
    if (pixels.empty() && s.width > 0 && s.height > 0) pixels.assign(std::size_t(s.width) * std::size_t(s.height), 0);
    const std::uint32_t size_image = s.size_image < 0 ? std::uint32_t(pixels.size()) : std::uint32_t(s.size_image);
    std::vector<std::uint8_t> out(54, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, std::uint32_t(54 + 1024 + s.gap.size() + pixels.size() + s.tail.size()));
    put32(out, 10, s.off_bits);
    put32(out, 14, s.info_size);
    put32(out, 18, std::uint32_t(s.width));
    put32(out, 22, std::uint32_t(s.height));
    put16(out, 26, 1);
    put16(out, 28, s.bit_count);
    put32(out, 30, s.compression);
    put32(out, 34, size_image);
    put32(out, 46, s.clr_used);
    for (const auto& entry : s.palette) out.insert(out.end(), entry.begin(), entry.end());
    out.insert(out.end(), s.gap.begin(), s.gap.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    out.insert(out.end(), s.tail.begin(), s.tail.end());
    return out;
}

// A 512 x 512 map whose pixel at column x, row y (row 0 at the top) is f(x, y).
template <typename F>
std::vector<std::uint8_t> make_map(F f) {
    BmpSpec s;
    s.stored_pixels.resize(512 * 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) s.stored_pixels[std::size_t(511 - y) * 512 + x] = std::uint8_t(f(x, y));
    return make_bmp(s);
}

// A 512 x 512 map file written at `path`, pixel (x, y) = f(x, y), grey
// palette; or with palette entry i = rgb(i), an array {red, green, blue}.
template <typename F>
void write_map(const std::filesystem::path& path, F f) {
    write_file(path, make_map(f));
}
template <typename F, typename P>
void write_map(const std::filesystem::path& path, F f, P rgb) {
    std::vector<std::uint8_t> bytes = make_map(f);
    for (int i = 0; i < 256; ++i) {
        const std::array<std::uint8_t, 3> c = rgb(i);
        // Stored as blue, green, red, reserved after the 54 header bytes.
        bytes[54 + 4 * i] = c[2];
        bytes[54 + 4 * i + 1] = c[1];
        bytes[54 + 4 * i + 2] = c[0];
    }
    write_file(path, bytes);
}

// A file that cannot be flown as a map: its bytes, the reason the loader
// gives (exactly), and the kind of fault, so that end-to-end tests can run
// one file of each kind while the loader's own tests take them all.
struct UnusableMap {
    std::string name;
    std::string kind;
    std::vector<std::uint8_t> bytes;
    std::string reason;
    bool loads = false;  // a readable BMP file, only not a 512 x 512 map
};

inline void PrintTo(const UnusableMap& file, std::ostream* os) { *os << file.name; }

inline std::vector<UnusableMap> unusable_maps() {
    const std::vector<std::uint8_t> map = make_bmp(BmpSpec{});
    const auto cut = [&](std::size_t length) {
        std::vector<std::uint8_t> b = map;
        b.resize(length);
        return b;
    };
    const auto with = [](auto change) {
        BmpSpec s;
        change(s);
        return make_bmp(s);
    };
    const auto with32 = [&](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> b = map;
        put32(b, at, value);
        return b;
    };
    // A full 512 x 512 pixel array behind the header, so that the size is
    // the only fault.
    const auto sized = [](std::int32_t w, std::int32_t h) {
        BmpSpec s;
        s.width = w;
        s.height = h;
        s.size_image = 512 * 512;
        s.tail.assign(512 * 512, 0);
        return make_bmp(s);
    };
    std::vector<UnusableMap> files = {
        {"Empty", "signature", {}, "empty file, not a BMP file"},
        {"OneByte", "signature", {'B'}, "not a BMP file (no \"BM\" signature)"},
        {"WrongMagic", "signature",
         [&] {
             auto b = map;
             b[0] = 'P';
             b[1] = 'K';
             return b;
         }(),
         "not a BMP file (no \"BM\" signature)"},
        {"LowerCaseMagic", "signature",
         [&] {
             auto b = map;
             b[0] = 'b';
             b[1] = 'm';
             return b;
         }(),
         "not a BMP file (no \"BM\" signature)"},
        {"Gif",
         "signature",
         {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0},
         "not a BMP file (no \"BM\" signature)"},
    };
    for (const std::size_t length : {2, 4, 6, 8, 10})
        files.push_back({"Truncated" + std::to_string(length), "short header", cut(length),
                         "truncated: " + std::to_string(length) + " bytes, a BMP file header needs 14"});
    for (const std::size_t length : {14, 18, 22, 26, 28, 30, 34, 38, 42, 46, 50, 54, 58, 566, 1077})
        files.push_back({"Truncated" + std::to_string(length), "short palette", cut(length),
                         "truncated: " + std::to_string(length) + " bytes, the headers and palette need 1078"});
    for (const int bits : {1, 4, 16, 24, 32})
        files.push_back({"Bits" + std::to_string(bits), "bits per pixel",
                         with([&](BmpSpec& s) { s.bit_count = std::uint16_t(bits); }),
                         std::to_string(bits) + (bits == 1 ? " bit" : " bits") +
                             " per pixel, a map must have 8; flyover-maps convert makes a flyable file of it"});
    files.push_back({"Rle8", "compressed", with([](BmpSpec& s) { s.compression = 1; }),
                     "compressed (RLE8), a map must be uncompressed; flyover-maps convert makes a flyable file of it"});
    files.push_back({"Rle4", "compressed", with([](BmpSpec& s) { s.compression = 2; }),
                     "compressed (RLE4), a map must be uncompressed; flyover-maps convert makes a flyable file of it"});
    files.push_back({"Size640x480", "size", with([](BmpSpec& s) {
                         s.width = 640;
                         s.height = 480;
                     }),
                     "640x480, a map must be 512x512", true});
    files.push_back(
        {"Size512x511", "size", with([](BmpSpec& s) { s.height = 511; }), "512x511, a map must be 512x512", true});
    files.push_back(
        {"Size511x512", "size", with([](BmpSpec& s) { s.width = 511; }), "511x512, a map must be 512x512", true});
    files.push_back({"WidthZero", "size", sized(0, 512), "0x512, a map must be 512x512"});
    files.push_back({"WidthZeroNoPixels", "size", with32(18, 0), "0x512, a map must be 512x512"});
    files.push_back({"HeightZero", "size", sized(512, 0), "512x0, a map must be 512x512"});
    files.push_back({"WidthNegative", "size", sized(-512, 512), "-512x512, a map must be 512x512"});
    files.push_back({"BothNegative", "size", sized(-512, -512), "-512x-512, a map must be 512x512"});
    files.push_back(
        {"TopDown", "top-down", sized(512, -512), "512x512 is stored top-down, a map must be stored bottom-up"});
    files.push_back({"TopDownHighest", "top-down", sized(512, INT32_MIN),
                     "512x2147483648 is stored top-down, a map must be stored bottom-up"});
    files.push_back({"SizeImageZero", "biSizeImage", with([](BmpSpec& s) { s.size_image = 0; }),
                     "biSizeImage is 0, it must give the pixel array's size"});
    files.push_back({"SizeImageBelowWidthTimesHeight", "biSizeImage", with32(34, 512 * 512 - 1),
                     "biSizeImage 262143 is less than 512x512"});
    files.push_back({"SizeImageHuge", "short pixels", with32(34, 0xFFFFFFFFu),
                     "truncated: 263222 bytes, the headers and pixels need 4294968373"});
    files.push_back({"SizeImageOnePastTheEnd", "short pixels", with32(34, 512 * 512 + 1),
                     "truncated: 263222 bytes, the headers and pixels need 263223"});
    files.push_back({"PixelsCutShort", "short pixels", cut(map.size() - 1),
                     "truncated: 263221 bytes, the headers and pixels need 263222"});
    files.push_back(
        {"HeadersOnly", "short pixels", cut(1078), "truncated: 1078 bytes, the headers and pixels need 263222"});
    files.push_back({"PixelsReachIntoThePalette", "short pixels", cut(1078 + 1000),
                     "truncated: 2078 bytes, the headers and pixels need 263222"});
    return files;
}

// The first file of each kind: what end-to-end tests run.
inline std::vector<UnusableMap> one_unusable_map_of_each_kind() {
    std::vector<UnusableMap> firsts;
    for (auto& file : unusable_maps()) {
        bool seen = false;
        for (const auto& first : firsts) seen |= first.kind == file.kind;
        if (!seen) firsts.push_back(std::move(file));
    }
    return firsts;
}

}  // namespace testing_support

#endif
