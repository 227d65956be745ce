// Deterministic varied terrain for the benchmarks: tileable value noise in
// integers (hills, or a low plain), a colour map banded by height, and the
// map files the headless runs load. Same seed, same maps, on every machine.
#ifndef FLYOVER_BENCH_SAMPLE_MAPS_H
#define FLYOVER_BENCH_SAMPLE_MAPS_H

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace bench_maps {

inline constexpr int kSide = 512;
inline constexpr std::size_t kCells = std::size_t{kSide} * kSide;

struct Maps {
    std::vector<std::uint8_t> height = std::vector<std::uint8_t>(kCells);
    std::vector<std::uint8_t> color = std::vector<std::uint8_t>(kCells);
};

inline std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x85ebca6bu;
    h ^= h >> 16;
    return h;
}

// One octave: lattice values 0..255 every `period` cells, wrapping at 512,
// blended with a smoothstep; the result is 0..255 * 4096.
inline std::int64_t octave(int x, int y, int period, std::uint32_t seed) {
    const int cells = kSide / period;
    const int gx = x / period, gy = y / period;
    const std::int64_t fx = (x % period) * 4096 / period, fy = (y % period) * 4096 / period;
    auto smooth = [](std::int64_t t) { return t * t * (3 * 4096 - 2 * t) / (4096 * 4096); };
    auto at = [&](int i, int j) {
        return std::int64_t(hash(std::uint32_t(i % cells), std::uint32_t(j % cells), seed) & 255);
    };
    const std::int64_t sx = smooth(fx), sy = smooth(fy);
    const std::int64_t top = at(gx, gy) * (4096 - sx) + at(gx + 1, gy) * sx;
    const std::int64_t bottom = at(gx, gy + 1) * (4096 - sx) + at(gx + 1, gy + 1) * sx;
    return (top * (4096 - sy) + bottom * sy) / 4096;
}

// Fractal noise 0..255 from octaves of period 128 down to 4.
inline int noise(int x, int y, std::uint32_t seed) {
    std::int64_t sum = 0, weight = 0;
    int amplitude = 32;
    for (int period = 128; period >= 4; period /= 2, amplitude /= 2) {
        sum += octave(x, y, period, seed + std::uint32_t(period)) * amplitude;
        weight += amplitude;
    }
    return int(sum / weight / 4096);
}

// Colours by height band with a little speckle, as a colour map would be.
inline std::uint8_t shade(int height, int x, int y) {
    const int band = height / 16;
    return std::uint8_t(16 + band * 14 + int(hash(std::uint32_t(x), std::uint32_t(y), 7) % 6));
}

// Rolling hills: heights 0..240 (altitude 0..1920) with flat valley floors
// and ridges that stand above a flying altitude of 700; the map's centre,
// the start view, lies in a valley.
inline Maps hills(std::uint32_t seed = 2) {
    Maps m;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            int h = (noise(x, y, seed) - 90) * 2;  // noise runs ~40..215
            h = h < 0 ? 0 : h > 240 ? 240 : h;
            m.height[std::size_t(y) * kSide + x] = std::uint8_t(h);
            m.color[std::size_t(y) * kSide + x] = shade(h, x, y);
        }
    return m;
}

// A low plain: heights 0..20, gentle undulation.
inline Maps plain(std::uint32_t seed = 3) {
    Maps m;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int h = noise(x, y, seed) * 20 / 255;
            m.height[std::size_t(y) * kSide + x] = std::uint8_t(h);
            m.color[std::size_t(y) * kSide + x] = shade(h * 8, x, y);
        }
    return m;
}

// An 8-bit 512 x 512 BMP of `pixels` (top row first), grey palette unless
// `colored`, in which case a palette of hues stands in for a colour map.
inline void write_bmp(const std::filesystem::path& path, const std::vector<std::uint8_t>& pixels,
                      bool colored) {
    std::vector<std::uint8_t> out(54 + 1024, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, std::uint32_t(out.size() + kCells));
    put32(10, std::uint32_t(out.size()));
    put32(14, 40);
    put32(18, kSide);
    put32(22, kSide);
    out[26] = 1;
    out[28] = 8;
    put32(34, std::uint32_t(kCells));
    put32(46, 256);
    for (int i = 0; i < 256; ++i) {
        std::uint8_t* entry = &out[54 + std::size_t(i) * 4];  // blue, green, red, reserved
        entry[0] = std::uint8_t(colored ? (i * 5) & 255 : i);
        entry[1] = std::uint8_t(colored ? (i * 3) & 255 : i);
        entry[2] = std::uint8_t(i);
    }
    for (int row = kSide - 1; row >= 0; --row)  // stored bottom-up
        out.insert(out.end(), pixels.begin() + std::ptrdiff_t(row) * kSide,
                   pixels.begin() + std::ptrdiff_t(row + 1) * kSide);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

}  // namespace bench_maps

#endif
