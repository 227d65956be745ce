// Terrain for the benchmarks: the program's default terrain (the
// generator's default seed, as the built-in maps are made), and two of the
// benchmarks' own, tileable integer value noise: rolling hills that stand
// above the flying altitude, and a low plain. Map files of them for the
// headless runs. Same maps on every machine.
#ifndef FLYOVER_BENCH_SAMPLE_MAPS_H
#define FLYOVER_BENCH_SAMPLE_MAPS_H

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "media/bmp.h"
#include "terrain/terrain.h"

namespace bench_maps {

inline constexpr int kSide = 512;
inline constexpr std::size_t kCells = std::size_t{kSide} * kSide;

struct Maps {
    std::vector<std::uint8_t> height = std::vector<std::uint8_t>(kCells);
    std::vector<std::uint8_t> color = std::vector<std::uint8_t>(kCells);
    media::Palette palette = media::grey_palette();
};

inline std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x85ebca6bu;
    h ^= h >> 16;
    return h;
}

// One octave: lattice values 0..255 every `period` cells, wrapping at 512,
// blended with a smoothstep; 0..255 * 4096.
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
    return std::uint8_t(16 + height / 16 * 14 + int(hash(std::uint32_t(x), std::uint32_t(y), 7) % 6));
}

inline media::Palette hue_palette() {
    media::Palette p{};
    for (int i = 0; i < 256; ++i) p[std::size_t(i)] = {std::uint8_t(i), std::uint8_t(i * 3), std::uint8_t(i * 5)};
    return p;
}

// Rolling hills: heights 0..240 (altitude 0..1920) with flat valley floors
// and ridges that stand above a flying altitude of 700; the map's centre,
// the start view, lies in a valley.
inline Maps hills(std::uint32_t seed = 2) {
    Maps m;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int h = std::clamp((noise(x, y, seed) - 90) * 2, 0, 240);  // noise runs ~40..215
            m.height[std::size_t(y) * kSide + x] = std::uint8_t(h);
            m.color[std::size_t(y) * kSide + x] = shade(h, x, y);
        }
    m.palette = hue_palette();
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
    m.palette = hue_palette();
    return m;
}

// The terrain the program flies when it has no map files.
inline Maps default_terrain() {
    const terrain::Maps generated = terrain::generate(terrain::kDefaultSeed);
    Maps m;
    m.height = generated.heights;
    m.color = generated.colors;
    for (std::size_t i = 0; i < 256; ++i)
        m.palette[i] = {generated.palette[i].red, generated.palette[i].green, generated.palette[i].blue};
    return m;
}

// The pair as BMP files; empty on success, else the reason.
inline std::string write_maps(const Maps& maps, const std::string& height_path, const std::string& color_path) {
    std::string failure = media::write_indexed_bmp(height_path, {kSide, kSide, maps.height, &media::grey_palette()});
    if (failure.empty()) failure = media::write_indexed_bmp(color_path, {kSide, kSide, maps.color, &maps.palette});
    return failure;
}

// The fastest repetition, beside the median: on a shared machine it is the
// closest to what the code costs.
inline double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace bench_maps

#endif
