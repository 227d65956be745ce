// Every walk of Render_View this processor can run (the plain one and
// each wide one) against the independent reference, pixel for pixel, over
// seeded random terrains and viewpoints: ordinary flight, terrain exactly
// level with a row's view ray, extreme pitch, negative and huge
// coordinates, every heading. A walk the processor cannot run is skipped
// with the features it lacks.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "program/render/render.h"
#include "program/render_wide/wide.h"
#include "tests/support/reference_render.h"
#include "tests/support/render_paths.h"

namespace {

using testing_support::ForcedRenderPath;
using testing_support::kRenderPaths;
using testing_support::render_path_test_name;

constexpr int kCells = 512 * 512;
constexpr int kFrame = 320 * 200;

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
            const int smooth =
                (lattice[gy * 17 + gx] * (32 - fx) * (32 - fy) + lattice[gy * 17 + gx + 1] * fx * (32 - fy) +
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
    testing_support::reference_render(maps.height.data(), maps.color.data(), v.x, v.y, v.z, v.pitch, v.heading,
                                      expected.data());
    Render_View(v.x, v.y, v.z, v.pitch, v.heading, actual.data());
    for (int i = 0; i < kFrame; ++i) {
        if (expected[i] != actual[i]) {
            ADD_FAILURE() << describe(v) << ": pixel at column " << i % 320 << ", row " << i / 320 << " is "
                          << int(actual[i]) << ", expected " << int(expected[i]);
            return;
        }
    }
}

class RenderEquivalence : public ForcedRenderPath, public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { Use(GetParam()); }
};

// Flight as the frame loop gives it, over every kind of terrain.
TEST_P(RenderEquivalence, OrdinaryFlightOverSeededTerrains) {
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
TEST_P(RenderEquivalence, TerrainExactlyLevelWithARowRay) {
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
TEST_P(RenderEquivalence, ExtremeViewpointsWrapLikeThirtyTwoBits) {
    std::mt19937 rng(99);
    const Maps hills = make_maps(Kind::smooth, rng);
    const Maps noise = make_maps(Kind::noise, rng);
    const int extremes[] = {INT32_MIN, -2000000000, -1000000, -13000,     -6600,
                            6600,      13000,       1000000,  2000000000, INT32_MAX};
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

INSTANTIATE_TEST_SUITE_P(Walks, RenderEquivalence, ::testing::ValuesIn(kRenderPaths),
                         [](const auto& info) { return render_path_test_name(info.param); });

// Every heading, from a few fixed places over one terrain.
class EveryHeading : public ForcedRenderPath, public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    void SetUp() override { Use(std::get<0>(GetParam())); }
};

TEST_P(EveryHeading, MatchesTheReference) {
    static const Maps maps = [] {
        std::mt19937 rng(1920);
        return make_maps(Kind::smooth, rng);
    }();
    const int first = std::get<1>(GetParam());
    std::mt19937 rng{std::uint32_t(first)};
    for (int heading = first; heading < first + 160; ++heading) {
        const View v{int(rng() % 512), int(rng() % 512), 300 + int(rng() % 700), 80, heading};
        expect_same_picture(maps, v, rng());
    }
}

INSTANTIATE_TEST_SUITE_P(Headings, EveryHeading,
                         ::testing::Combine(::testing::ValuesIn(kRenderPaths), ::testing::Range(0, 1920, 160)),
                         [](const auto& info) {
                             return render_path_test_name(std::get<0>(info.param)) + "_from_" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
