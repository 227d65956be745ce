// Render_Terrain against a reference written straight from the renderer's
// definition (64-bit arithmetic cut to 32 bits at every assignment), pixel
// for pixel, over seeded random terrains and viewpoints: ordinary flight,
// terrain exactly level with a row's view ray, extreme pitch, negative and
// huge coordinates, every heading.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "render/render.h"

namespace {

constexpr int kCells = 512 * 512;
constexpr int kFrame = 320 * 200;

std::int32_t cut(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v))); }

void reference_render(const UCHAR* height, const UCHAR* color, int vp_x, int vp_y, int vp_z, int vp_ang_x,
                      int vp_ang_y, UCHAR* frame) {
    const std::int32_t x_start = cut(std::int64_t{vp_x} * 4096);
    const std::int32_t y_start = cut(std::int64_t{vp_y} * 4096);
    const std::int32_t z_start = cut(std::int64_t{vp_z} * 4096);
    for (int column = 0; column < 320; ++column) {
        const std::int32_t angle = cut(std::int64_t{vp_ang_y} + 160 - column);
        const std::int32_t dx = cut(2 * std::int64_t{COS_LOOK(angle)});
        const std::int32_t dy = cut(2 * std::int64_t{SIN_LOOK(angle)});
        std::int32_t dz = cut(819 * (std::int64_t{vp_ang_x} - 200));
        std::int32_t x = x_start, y = y_start, z = z_start, scale = 0;
        int row = 0;
        for (int step = 0; step < 200 && row < 200; ++step) {
            const int cell = (((y >> 12) & 511) << 9) + ((x >> 12) & 511);
            const std::int32_t h = std::int32_t{height[cell]} << 15;
            if (h > z) {
                do {
                    frame[(199 - row) * 320 + column] = color[cell];
                    dz = cut(std::int64_t{dz} + 819);
                    z = cut(std::int64_t{z} + scale);
                    ++row;
                } while (row < 200 && z <= h);
            }
            x = cut(std::int64_t{x} + dx);
            y = cut(std::int64_t{y} + dy);
            z = cut(std::int64_t{z} + dz);
            scale = cut(std::int64_t{scale} + 819);
        }
    }
}

struct Maps {
    std::vector<UCHAR> height = std::vector<UCHAR>(kCells);
    std::vector<UCHAR> color = std::vector<UCHAR>(kCells);
};

enum class Kind { noise, smooth, terraces, level, spikes };

// Terrain of a kind: white noise, smooth hills, flat terraces (many cells
// exactly level with each other), one level plain, or spikes on a plain.
Maps make_maps(Kind kind, std::mt19937& rng) {
    Maps m;
    std::uniform_int_distribution<int> byte(0, 255);
    const int level = byte(rng);
    std::vector<int> lattice(17 * 17);
    for (int& v : lattice) v = byte(rng);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            int h = 0;
            const int gx = x / 32, gy = y / 32, fx = x % 32, fy = y % 32;
            const int smooth = (lattice[gy * 17 + gx] * (32 - fx) * (32 - fy) + lattice[gy * 17 + gx + 1] * fx * (32 - fy) +
                                lattice[(gy + 1) * 17 + gx] * (32 - fx) * fy + lattice[(gy + 1) * 17 + gx + 1] * fx * fy) /
                               1024;
            switch (kind) {
            case Kind::noise: h = byte(rng); break;
            case Kind::smooth: h = smooth; break;
            case Kind::terraces: h = smooth / 40 * 40; break;
            case Kind::level: h = level; break;
            case Kind::spikes: h = byte(rng) < 8 ? byte(rng) : level / 4; break;
            }
            m.height[std::size_t(y) * 512 + x] = UCHAR(h);
            m.color[std::size_t(y) * 512 + x] = UCHAR(byte(rng));
        }
    return m;
}

struct View {
    int x, y, z, pitch, heading;
};

std::string describe(const View& v) {
    return "view (" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ", pitch " +
           std::to_string(v.pitch) + ", heading " + std::to_string(v.heading) + ")";
}

// Both renderers over the same background; the first differing pixel.
void expect_same_picture(const Maps& maps, const View& v, std::uint32_t background_seed) {
    height_map_ptr = const_cast<UCHAR*>(maps.height.data());
    color_map_ptr = const_cast<UCHAR*>(maps.color.data());
    std::vector<UCHAR> expected(kFrame), actual(kFrame);
    std::mt19937 rng(background_seed);
    for (auto& p : expected) p = UCHAR(rng());
    actual = expected;
    reference_render(maps.height.data(), maps.color.data(), v.x, v.y, v.z, v.pitch, v.heading, expected.data());
    Render_Terrain(v.x, v.y, v.z, v.pitch, v.heading, actual.data());
    for (int i = 0; i < kFrame; ++i) {
        if (expected[i] != actual[i]) {
            ADD_FAILURE() << describe(v) << ": pixel at column " << i % 320 << ", row " << i / 320 << " is "
                          << int(actual[i]) << ", expected " << int(expected[i]);
            return;
        }
    }
}

class RenderEquivalence : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Build_Tables(); }
};

// Flight as the frame loop gives it, over every kind of terrain.
TEST_F(RenderEquivalence, OrdinaryFlightOverSeededTerrains) {
    std::mt19937 rng(20261222);
    for (const Kind kind : {Kind::noise, Kind::smooth, Kind::terraces, Kind::level, Kind::spikes}) {
        const Maps maps = make_maps(kind, rng);
        for (int i = 0; i < 24; ++i) {
            const View v{int(rng() % 512), int(rng() % 512), 50 + int(rng() % 951), -200 + int(rng() % 600),
                         int(rng() % 1920)};
            expect_same_picture(maps, v, rng());
        }
    }
}

// Terrain exactly level with the view ray of some row: the test that starts
// painting is strict, the one that goes on is not. A plain at height h seen
// from 8h puts that on the horizon row; from 8h - 819k the ray of a row
// above or below it meets the plain exactly at some step.
TEST_F(RenderEquivalence, TerrainExactlyLevelWithARowRay) {
    std::mt19937 rng(7);
    Maps maps;
    for (int height : {0, 1, 100, 103, 200, 255}) {
        std::fill(maps.height.begin(), maps.height.end(), UCHAR(height));
        for (auto& c : maps.color) c = UCHAR(rng());
        for (int k = -2; k <= 2; ++k)
            for (int pitch : {-60, 0, 1, 40, 79, 80, 81, 120, 199, 200, 201, 260}) {
                const View v{int(rng() % 512), int(rng() % 512), 8 * height - 819 * k, pitch, int(rng() % 1920)};
                expect_same_picture(maps, v, rng());
            }
    }
    // Terraces make many cells level with each other and with some rows.
    for (int i = 0; i < 40; ++i) {
        const Maps terraces = make_maps(Kind::terraces, rng);
        const int shelf = int(rng() % 7) * 40;
        const View v{int(rng() % 512), int(rng() % 512), 8 * shelf - 819 * int(rng() % 3), 40 + int(rng() % 200),
                     int(rng() % 1920)};
        expect_same_picture(terraces, v, rng());
    }
}

// Where the 32-bit ray arithmetic wraps: pitch far out, altitudes and
// positions far outside the map, and the ends of the int range.
TEST_F(RenderEquivalence, ExtremeViewpointsWrapLikeThirtyTwoBits) {
    std::mt19937 rng(99);
    const Maps hills = make_maps(Kind::smooth, rng);
    const Maps noise = make_maps(Kind::noise, rng);
    const int extremes[] = {INT32_MIN, -2000000000, -1000000, -13000, -6600, 6600, 13000, 1000000, 2000000000, INT32_MAX};
    for (const int pitch : extremes)
        for (const int z : {700, -5000, 300000, 2000000000}) {
            expect_same_picture(hills, {256, 256, z, pitch, 480}, rng());
            expect_same_picture(noise, {int(rng()), int(rng()), z, pitch, int(rng() % 1920)}, rng());
        }
    for (int i = 0; i < 60; ++i) {
        const View v{int(rng()), int(rng()), int(rng()) >> int(rng() % 24), int(rng()) >> int(rng() % 31),
                     int(rng() % 1920)};
        expect_same_picture(i % 2 ? hills : noise, v, rng());
    }
    // Headings off the frame loop's range but within the lookups'.
    for (const int heading : {-1761, -1000, -1, 1920, 3000, 3679})
        expect_same_picture(hills, {100, 400, 600, 80, heading}, rng());
}

// Every heading, from a few fixed places over one terrain.
class EveryHeading : public RenderEquivalence, public ::testing::WithParamInterface<int> {};

TEST_P(EveryHeading, MatchesTheReference) {
    static const Maps maps = [] {
        std::mt19937 rng(1920);
        return make_maps(Kind::smooth, rng);
    }();
    std::mt19937 rng{std::uint32_t(GetParam())};
    for (int heading = GetParam(); heading < GetParam() + 160; ++heading) {
        const View v{int(rng() % 512), int(rng() % 512), 300 + int(rng() % 700), 80, heading};
        expect_same_picture(maps, v, rng());
    }
}

INSTANTIATE_TEST_SUITE_P(Headings, EveryHeading, ::testing::Range(0, 1920, 160));

}  // namespace
