// Test fixture: 8-bit BMP files built byte by byte, with every header field
// open to change, and small helpers for files and temporary directories.
#ifndef FLYOVER_TESTS_SUPPORT_BMP_H
#define FLYOVER_TESTS_SUPPORT_BMP_H

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace testing_support {

struct BmpSpec {
    std::int32_t width = 512;
    std::int32_t height = 512;
    std::uint16_t bit_count = 8;
    std::uint32_t compression = 0;
    std::uint32_t info_size = 40;
    std::int64_t size_image = -1;    // -1: width * height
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
    if (pixels.empty() && s.width > 0 && s.height > 0)
        pixels.assign(std::size_t(s.width) * std::size_t(s.height), 0);
    const std::uint32_t size_image =
        s.size_image < 0 ? std::uint32_t(pixels.size()) : std::uint32_t(s.size_image);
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

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh directory, removed with its contents at the end of the scope.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "flyover-test-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        path_ = mkdtemp(name.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Changes the working directory for the scope (the program writes ERRORS.TXT there).
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& to) : from_(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    ~ScopedCwd() { std::filesystem::current_path(from_); }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path from_;
};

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

// The kinds of file that cannot be flown as a map, each with a piece of the
// reason the program gives. `bytes` empty with `missing` set: no file at all.
struct UnusableMap {
    const char* kind;
    bool missing = false;
    std::vector<std::uint8_t> bytes;
    const char* reason;  // a fragment of the one-line error
};

inline std::vector<UnusableMap> unusable_maps() {
    auto with = [](auto change) {
        BmpSpec s;
        change(s);
        return make_bmp(s);
    };
    std::vector<std::uint8_t> not_bm = make_bmp(BmpSpec{});
    not_bm[0] = 'P';
    not_bm[1] = 'K';
    std::vector<std::uint8_t> truncated = make_bmp(BmpSpec{});
    truncated.resize(truncated.size() / 2);
    return {
        {"missing", true, {}, "No such file or directory"},
        {"not_bm", false, not_bm, "BM"},
        {"bpp24", false, with([](BmpSpec& s) { s.bit_count = 24; }), "24 bits per pixel"},
        {"rle8", false, with([](BmpSpec& s) { s.compression = 1; }), "RLE8"},
        {"size640x480", false, with([](BmpSpec& s) { s.width = 640; s.height = 480; }), "640x480"},
        {"size512x511", false, with([](BmpSpec& s) { s.height = 511; }), "512x511"},
        {"top_down", false, with([](BmpSpec& s) { s.height = -512; s.stored_pixels.assign(512 * 512, 0); }),
         "top-down"},
        {"size_image_0", false, with([](BmpSpec& s) { s.size_image = 0; }), "biSizeImage"},
        {"truncated", false, truncated, "truncated"},
    };
}

}  // namespace testing_support

#endif
