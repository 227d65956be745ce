#include "terrain/paint.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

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
    {"sand", 16, {72, 62, 50}, {174, 152, 104}, {216, 198, 146}},
    {"grass", 28, {24, 40, 26}, {78, 112, 52}, {150, 172, 86}},
    {"meadow", 28, {40, 46, 30}, {112, 118, 62}, {182, 180, 108}},
    {"forest", 24, {10, 22, 20}, {30, 62, 40}, {76, 114, 70}},
    {"conifer", 20, {4, 14, 24}, {24, 52, 46}, {66, 98, 70}},
    {"heath", 20, {42, 38, 32}, {104, 94, 70}, {170, 156, 114}},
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
                lit(x, y) = depth <= 0
                                ? 256
                                : static_cast<std::int32_t>(std::max<std::int64_t>(0, 256 - depth * 256 / kPenumbra));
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

// Height units (or units per cell) with 8 fraction bits.
consteval std::int32_t units(double v) { return static_cast<std::int32_t>(v * 256); }

// What the ground is made of, from the cell's height and slope (both Q8)
// with noise added to blur the edges between materials.
struct Ground {
    std::int32_t height, slope;  // as they are
    std::int32_t patch, detail;  // texture noise, Q8 about -1 .. 1
    std::int32_t jitter;         // per-cell noise, -128 .. 127
    std::int32_t facing;         // 0 .. 256, towards the sun
    std::int32_t hollow;         // > 0 in hollows, < 0 on crests
    bool shore;                  // within a few cells of water
};

struct Materials {
    const Ramp &sand = ramp("sand"), &grass = ramp("grass"), &meadow = ramp("meadow");
    const Ramp &forest = ramp("forest"), &conifer = ramp("conifer"), &heath = ramp("heath");
    const Ramp &rock = ramp("rock"), &stone = ramp("stone"), &snow = ramp("snow");
};

// The chosen ramp and how much brighter (Q8 of the ramp) its texture makes
// this cell.
std::pair<const Ramp*, std::int32_t> material(const Materials& m, const Ground& g) {
    const std::int32_t height = g.height + g.patch * 12 + g.jitter * 3;
    const std::int32_t steep = g.slope + g.detail + g.jitter;
    // Snow lies lower on the slopes turned from the sun, and not on cliffs.
    const std::int32_t snow_line = units(175) - (256 - g.facing) * 30;
    if (height > snow_line && steep < units(3.5)) return {&m.snow, 20};
    if (steep > units(2.6) || height > units(225)) return {height > units(120) ? &m.stone : &m.rock, g.detail / 3};
    if (g.shore && g.height < units(1.2) + g.patch + g.jitter && g.slope < units(1.5)) return {&m.sand, 0};
    if (height > units(125)) return {&m.heath, g.detail / 4};
    // Woods grow in patches, most in the hollows, not on steep ground.
    if (g.patch + g.hollow * 2 > 40 && height > units(6) && steep < units(2.25)) {
        const bool high = height > units(70) + g.detail * 30;
        return {high ? &m.conifer : &m.forest, g.detail / 2};
    }
    if (height > units(55) + g.patch * 30) return {&m.meadow, g.detail / 5};
    return {&m.grass, g.detail / 5};
}

}  // namespace

std::vector<std::uint8_t> paint(const Field& relief, std::uint32_t seed) {
    const Materials materials;
    const Ramp& water = ramp("water");
    const Field lit = sunlight(relief);
    const Field around = box_blur(box_blur(relief, 4), 4);
    const Texture texture = make_texture(seed);
    Field water_mask;
    for (std::size_t i = 0; i < kCells; ++i) water_mask.v[i] = relief.v[i] < 0 ? 256 : 0;
    const Field shore = box_blur(water_mask, 3);  // > 0 within 3 cells of water
    const std::uint32_t dither_seed = hash(seed, 9, 0);

    std::vector<std::uint8_t> colors(kCells);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const std::int32_t h = relief(x, y);
            const std::int32_t gx = (relief(x + 1, y) - relief(x - 1, y)) / 2;
            const std::int32_t gy = (relief(x, y + 1) - relief(x, y - 1)) / 2;
            const auto slope = static_cast<std::int32_t>(
                isqrt(static_cast<std::uint64_t>(std::int64_t{gx} * gx + std::int64_t{gy} * gy)));

            // Lambert shading of the surface normal (-gx k, -gy k, 1), the
            // sun's share cut by the shadows, and light from the sky that
            // reaches less into hollows.
            const std::int64_t nx = -mul(gx, kCellsPerUnit), ny = -mul(gy, kCellsPerUnit), nz = 256;
            const auto length =
                static_cast<std::int64_t>(isqrt(static_cast<std::uint64_t>(nx * nx + ny * ny + nz * nz)));
            const auto facing =
                static_cast<std::int32_t>(std::max<std::int64_t>(0, (nx * kSunX + ny * kSunY + nz * kSunZ) / length));
            const std::int32_t hollow = std::clamp((around(x, y) - h) / 40, -40, 90);
            const std::int32_t sky_light = std::clamp(256 - hollow, 150, 300);
            const std::int32_t sun = facing * lit(x, y) >> 8;
            const std::int32_t light = (90 * sky_light >> 8) + (sun * 190 >> 8);

            const std::uint32_t dither =
                hash(dither_seed, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
            Shade shade{&water, 0};
            if (h < 0) {
                // Deeper water is darker; mountains shade it too.
                shade.level = std::max(20, 230 - (-h) / 48 - (256 - lit(x, y)) / 3);
            } else {
                const Ground ground{h,
                                    slope,
                                    texture.patches(x, y) >> 8,
                                    texture.detail(x, y) >> 8,
                                    static_cast<std::int32_t>(dither >> 24) - 128,
                                    facing,
                                    hollow,
                                    shore(x, y) > 0};
                const auto [chosen, texture_light] = material(materials, ground);
                shade = {chosen, light + texture_light};
            }
            colors[at(x, y)] = pick(shade, dither);
        }
    return colors;
}

}  // namespace detail

}  // namespace terrain
