#include "terrain/paint.h"

#include <cstdlib>
#include <stdexcept>

#include "terrain/noise.h"

namespace terrain {

namespace {

struct RampSpec {
    std::string_view material;
    int count;
    Color dark, mid, bright;  // shadowed, plain and sunlit
};

// Shadows lean blue (lit by the sky), sunlit shades lean warm.
constexpr RampSpec kRampSpecs[] = {
    {"water", 27, {10, 28, 60}, {30, 80, 124}, {86, 150, 170}},
    {"sand", 16, {72, 64, 56}, {178, 160, 118}, {236, 220, 170}},
    {"grass", 28, {24, 40, 26}, {78, 112, 52}, {150, 172, 86}},
    {"meadow", 28, {44, 46, 30}, {128, 126, 66}, {206, 196, 122}},
    {"forest", 24, {10, 22, 18}, {34, 64, 34}, {92, 124, 58}},
    {"conifer", 20, {8, 18, 22}, {26, 50, 38}, {70, 100, 62}},
    {"heath", 20, {44, 38, 32}, {116, 100, 70}, {184, 168, 120}},
    {"rock", 28, {34, 30, 30}, {96, 86, 78}, {176, 164, 146}},
    {"stone", 28, {36, 38, 46}, {118, 116, 116}, {214, 212, 206}},
    {"snow", 36, {70, 86, 130}, {180, 195, 225}, {255, 255, 255}},
};
constexpr Color kSky{132, 184, 236};

constexpr std::uint8_t blend(std::uint8_t a, std::uint8_t b, int num, int den) {
    return static_cast<std::uint8_t>(a + ((b - a) * num + (b > a ? den / 2 : -den / 2)) / den);
}

constexpr Color blend(Color a, Color b, int num, int den) {
    return {blend(a.red, b.red, num, den), blend(a.green, b.green, num, den), blend(a.blue, b.blue, num, den)};
}

struct Tables {
    Palette palette{};
    std::array<Ramp, std::size(kRampSpecs)> ramps{};
};

Tables make_tables() {
    Tables t;
    t.palette[0] = kSky;
    int next = 1;
    for (std::size_t r = 0; r < std::size(kRampSpecs); ++r) {
        const RampSpec& spec = kRampSpecs[r];
        t.ramps[r] = {spec.material, next, spec.count};
        const int half = (spec.count - 1) / 2;
        for (int i = 0; i < spec.count; ++i) {
            t.palette[static_cast<std::size_t>(next + i)] =
                i <= half ? blend(spec.dark, spec.mid, i, half)
                          : blend(spec.mid, spec.bright, i - half, spec.count - 1 - half);
        }
        next += spec.count;
    }
    if (next != 256) throw std::logic_error("terrain: the ramps must fill the palette");
    return t;
}

const Tables& tables() {
    static const Tables t = make_tables();
    return t;
}

}  // namespace

const Palette& palette() { return tables().palette; }
std::span<const Ramp> ramps() { return tables().ramps; }

const Ramp& ramp(std::string_view material) {
    for (const Ramp& r : tables().ramps)
        if (r.material == material) return r;
    throw std::out_of_range("terrain: no material " + std::string(material));
}

namespace detail {

namespace {

// Height units are this many cells tall on screen (Q16): slopes and shadows
// are computed in the proportions the renderer shows.
constexpr std::int32_t kCellsPerUnit = q16(0.314);
// Unit vector towards the sun, Q8: from -x, -y, 35 degrees above the horizon.
constexpr std::int32_t kSunX = -148, kSunY = -148, kSunZ = 147;
// Shadow lines drop this much per diagonal cell (tan 35 deg x sqrt 2 / 0.314), Q8.
constexpr std::int32_t kShadowDrop = 807;
constexpr std::int32_t kPenumbra = 6 * 256;

// Fraction of sunlight (0 .. 256) each cell gets past the terrain towards
// the sun. Light runs along the +x +y diagonals; each diagonal is a closed
// loop on the torus, swept twice so that shadows wrap across the edges.
Field sunlight(const Field& relief) {
    Field lit;
    for (int start = 0; start < kSize; ++start) {
        std::int64_t line = INT32_MIN;
        for (int i = 0; i < 2 * kSize; ++i) {
            const int x = i, y = start + i;
            const std::int32_t h = relief(x, y);
            const std::int64_t shadow = line - kShadowDrop;
            if (i >= kSize) {
                const std::int64_t depth = shadow - h;
                lit(x, y) = depth <= 0 ? 256 : static_cast<std::int32_t>(std::max<std::int64_t>(0, 256 - depth * 256 / kPenumbra));
            }
            line = std::max<std::int64_t>(h, shadow);
        }
    }
    return box_blur(lit, 1);
}

struct Texture {
    Field patches;  // broad patches: where forests grow, snow lies
    Field detail;   // fine mottling within a material
};

Texture make_texture(std::uint32_t seed) {
    Texture t;
    const Noise patches(hash(seed, 7, 0), {6, 2, q16(0.55)});
    const Noise detail(hash(seed, 8, 0), {3, 1, q16(0.6)});
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Off the lattice points, where every octave would be 0.
            const std::int32_t px = (x << kPosBits) + 77, py = (y << kPosBits) + 179;
            t.patches(x, y) = patches.fbm(px, py);
            t.detail(x, y) = detail.fbm(px, py);
        }
    return t;
}

struct Shade {
    const Ramp* ramp;
    std::int32_t level;  // 0 .. 256 along the ramp
};

std::uint8_t pick(const Shade& s, std::uint32_t dither) {
    const std::int32_t span = s.ramp->count - 1;
    // Random dither between neighbouring shades hides the banding.
    const std::int32_t scaled = std::clamp(s.level, 0, 256) * span + static_cast<std::int32_t>(dither & 255);
    return static_cast<std::uint8_t>(s.ramp->first + std::min(scaled >> 8, span));
}

}  // namespace

std::vector<std::uint8_t> paint(const Field& relief, std::uint32_t seed) {
    const Ramp& water = ramp("water");
    const Ramp& sand = ramp("sand");
    const Ramp& grass = ramp("grass");
    const Ramp& meadow = ramp("meadow");
    const Ramp& forest = ramp("forest");
    const Ramp& conifer = ramp("conifer");
    const Ramp& heath = ramp("heath");
    const Ramp& rock = ramp("rock");
    const Ramp& stone = ramp("stone");
    const Ramp& snow = ramp("snow");

    const Field lit = sunlight(relief);
    const Field around = box_blur(box_blur(relief, 4), 4);
    const Texture texture = make_texture(seed);
    const std::uint32_t dither_seed = hash(seed, 9, 0);

    std::vector<std::uint8_t> colors(kCells);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const std::int32_t h = relief(x, y);  // Q8 height units
            const std::int32_t gx = (relief(x + 1, y) - relief(x - 1, y)) / 2;
            const std::int32_t gy = (relief(x, y + 1) - relief(x, y - 1)) / 2;
            const std::int32_t slope = static_cast<std::int32_t>(
                isqrt(static_cast<std::uint64_t>(std::int64_t{gx} * gx + std::int64_t{gy} * gy)));  // Q8 units per cell

            // Lambert shading of the surface normal (-gx k, -gy k, 1).
            const std::int64_t nx = -mul(gx, kCellsPerUnit), ny = -mul(gy, kCellsPerUnit), nz = 256;
            const std::int64_t length = static_cast<std::int64_t>(isqrt(static_cast<std::uint64_t>(nx * nx + ny * ny + nz * nz)));
            const std::int32_t facing = static_cast<std::int32_t>(std::max<std::int64_t>(0, (nx * kSunX + ny * kSunY + nz * kSunZ) / length));
            const std::int32_t hollow = std::clamp((around(x, y) - h) / 40, -40, 90);  // Q8 units / 40
            const std::int32_t sky_light = std::clamp(256 - hollow, 150, 300);
            const std::int32_t sun = facing * lit(x, y) >> 8;  // 0 .. 256
            const std::int32_t light = (90 * sky_light >> 8) + (sun * 190 >> 8);

            const std::int32_t patch = texture.patches(x, y) >> 8;  // Q8, about -256 .. 256
            const std::int32_t detail = texture.detail(x, y) >> 8;
            const std::uint32_t dither = hash(dither_seed, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
            const std::int32_t jitter = static_cast<std::int32_t>(dither >> 24) - 128;  // -128 .. 127

            Shade shade{&grass, light + detail / 5};
            if (h < 0) {
                // Deeper water is darker; mountains shade it too.
                const std::int32_t depth = -h;
                shade = {&water, 230 - depth * 2 / 3 / 256 * 8 - (256 - lit(x, y)) / 3};
                shade.level = std::max(shade.level, 20);
            } else {
                const std::int32_t height = h + patch * 12 + jitter * 3;  // Q8, jittered edges
                const std::int32_t steep = slope + detail * 60 / 256 * 4 + jitter;
                const std::int32_t snow_line = 175 * 256 - (256 - facing) * 30;
                if (height > snow_line && steep < 3 * 256 + 128) {
                    shade = {&snow, light + 20};
                } else if (steep > 2 * 256 + 160 || height > 225 * 256) {
                    shade = {height > 120 * 256 ? &stone : &rock, light + detail / 3};
                } else if (h < 2 * 256 + patch * 2 + jitter * 2 && slope < 1 * 256 + 128) {
                    shade = {&sand, light};
                } else if (height > 125 * 256) {
                    shade = {&heath, light + detail / 4};
                } else if (patch + hollow * 2 > 40 && height > 6 * 256 && steep < 2 * 256 + 64) {
                    const bool high = height > 70 * 256 + detail * 30;
                    shade = {high ? &conifer : &forest, light + detail / 2};
                } else if (height > 55 * 256 + patch * 30) {
                    shade = {&meadow, light + detail / 5};
                }
            }
            colors[at(x, y)] = pick(shade, dither);
        }
    return colors;
}

}  // namespace detail

}  // namespace terrain
