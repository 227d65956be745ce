// The renderer as the frame draws with it (Render_View, the walk in use):
// pictures of known terrain, and a pixel-for-pixel match with the
// independent reference over random terrain.
#include "program/render/render.h"
#include "program/render_wide/wide.h"

#include <gtest/gtest.h>

#include "tests/support/reference_render.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr UCHAR kSky = 0xEE;  // the caller's value; no terrain colour uses it
constexpr UCHAR kPlain = 7;
constexpr UCHAR kPeak = 99;

std::size_t Cell(int x, int y) { return std::size_t(y) * 512 + std::size_t(x); }

class TerrainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Build_Tables(); }
    void SetUp() override {
        // Heap blocks of exactly the maps' and the frame's size, so that the
        // address sanitizer sees any read or write outside them.
        height.assign(512 * 512, 0);
        color.assign(512 * 512, kPlain);
        frame.assign(320 * 200, kSky);
        height_map_ptr = height.data();
        color_map_ptr = color.data();
    }
    void TearDown() override {
        height_map_ptr = nullptr;
        color_map_ptr = nullptr;
    }
    void Render(int x, int y, int z, int pitch, int heading) { Render_View(x, y, z, pitch, heading, frame.data()); }
    UCHAR Pixel(int column, int row) const { return frame[std::size_t(row) * 320 + column]; }
    // Rows 0..199 of a column as a string of pixel values, for readable diffs.
    std::vector<UCHAR> Column(int column) const {
        std::vector<UCHAR> out(200);
        for (int row = 0; row < 200; ++row) out[row] = Pixel(column, row);
        return out;
    }
    // A column of sky down to `from`, then `colour` in rows [from, to], then
    // `below` in rows after `to`.
    static std::vector<UCHAR> Expected(int from, int to, UCHAR colour, UCHAR below = kSky) {
        std::vector<UCHAR> out(200, kSky);
        for (int row = from; row < 200; ++row) out[row] = row <= to ? colour : below;
        return out;
    }

    std::vector<UCHAR> height, color, frame;
};

struct PlainCase {
    const char* name;
    UCHAR plain;  // height sample everywhere
    int x, y, z, pitch, heading;
    int first_row;  // first painted row in every column; 200 for none
};

void PrintTo(const PlainCase& plain, std::ostream* os) { *os << plain.name; }

class LevelPlainTest : public TerrainTest, public ::testing::WithParamInterface<PlainCase> {};

TEST_P(LevelPlainTest, EveryColumnEndsOnTheSameRow) {
    const PlainCase& c = GetParam();
    std::fill(height.begin(), height.end(), c.plain);
    Render(c.x, c.y, c.z, c.pitch, c.heading);
    const std::vector<UCHAR> expected = Expected(c.first_row, 199, kPlain);
    for (int column = 0; column < 320; ++column) ASSERT_EQ(Column(column), expected) << "column " << column;
}

const PlainCase kPlains[] = {
    {"Start", 0, 256, 256, 700, 80, 480, 97},
    {"Low", 0, 10, 500, 50, 80, 0, 81},
    {"High", 0, 0, 0, 1000, 80, 1919, 105},
    {"PitchUp", 0, 256, 256, 700, 120, 300, 137},
    {"HorizonOnTheBottomRow", 0, 100, 100, 700, 200, 480, 200},
    // Level with the eye: nothing at step 0 (strict entry), horizon row 79
    // painted (the test for continuing is not strict).
    {"EyeLevelWithTheGround", 100, 256, 256, 800, 80, 960, 79},
    {"NegativeViewpoint", 0, -300, -7, 700, 80, -1761, 97},
    {"LargestHeading", 0, 511, 511, 700, 80, 3679, 97},
};

INSTANTIATE_TEST_SUITE_P(Plains, LevelPlainTest, ::testing::ValuesIn(kPlains),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TerrainTest, PitchTwoHundredPaintsNothingBelowTheEye) {
    std::mt19937 random(5);
    for (auto& h : height) h = UCHAR(random() % 88);  // at most 696, the eye's altitude
    Render(200, 300, 696, 200, 123);
    EXPECT_EQ(frame, std::vector<UCHAR>(320 * 200, kSky));
}

TEST_F(TerrainTest, OwnCellAboveTheEyeFillsTheWholeFrame) {
    // (-1, -512) is cell (511, 0): the wrap works below 0 as well.
    height[Cell(511, 0)] = 100;
    color[Cell(511, 0)] = kPeak;
    Render(-1, -512, 700, 80, 480);
    EXPECT_EQ(frame, std::vector<UCHAR>(320 * 200, kPeak));
}

TEST_F(TerrainTest, OneTallCellStraightAhead) {
    height[Cell(356, 256)] = 120;
    color[Cell(356, 256)] = kPeak;
    Render(256, 256, 700, 80, 0);
    // Column 160 looks along the heading (dx = 8192, dy = 0) and meets the
    // cell at step 50; its neighbours (dx = 8190) pass beside it.
    EXPECT_EQ(Column(160), Expected(53, 150, kPeak, kPlain));
    EXPECT_EQ(Column(159), Expected(97, 199, kPlain));
    EXPECT_EQ(Column(161), Expected(97, 199, kPlain));
    EXPECT_EQ(Column(0), Expected(97, 199, kPlain));
}

TEST_F(TerrainTest, PixelsNotPaintedKeepWhatTheCallerDrew) {
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = UCHAR(i * 31 % 251 + 1);
    const std::vector<UCHAR> before = frame;
    Render(256, 256, 700, 80, 480);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const bool painted = i / 320 >= 97;
        ASSERT_EQ(frame[i], painted ? kPlain : before[i]) << "pixel " << i;
    }
}

// --- Against the reference ------------------------------------------------

struct ModelView {
    int x, y, z, pitch, heading;
};

std::string Describe(const ModelView& v) {
    return "view (" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ") pitch " +
           std::to_string(v.pitch) + " heading " + std::to_string(v.heading);
}

class ModelTest : public TerrainTest {
protected:
    // Compares whole frames, both started from the same caller's picture.
    void Expect_Model_Match(const ModelView& v) {
        SCOPED_TRACE(Describe(v));
        std::mt19937 random(std::uint32_t(v.x) * 31u + std::uint32_t(v.pitch));
        for (auto& p : frame) p = UCHAR(random());
        std::vector<UCHAR> expected = frame;
        testing_support::reference_render(height.data(), color.data(), v.x, v.y, v.z, v.pitch, v.heading,
                                          expected.data());
        Render(v.x, v.y, v.z, v.pitch, v.heading);
        int wrong = 0;
        for (std::size_t i = 0; i < frame.size() && wrong < 5; ++i) {
            if (frame[i] != expected[i]) {
                ++wrong;
                ADD_FAILURE() << "column " << i % 320 << " row " << i / 320 << ": got " << int(frame[i]) << ", model "
                              << int(expected[i]);
            }
        }
    }
    // Rolling hills with sharp spikes and random colours.
    void Random_Terrain(std::uint32_t seed) {
        std::mt19937 random(seed);
        const int bumps = 3 + int(random() % 6);
        std::vector<std::array<int, 3>> centres(static_cast<std::size_t>(bumps));
        for (auto& c : centres) c = {int(random() % 512), int(random() % 512), 20 + int(random() % 80)};
        for (int y = 0; y < 512; ++y) {
            for (int x = 0; x < 512; ++x) {
                int h = 0;
                for (const auto& c : centres) {
                    const int dx = std::min(std::abs(x - c[0]), 512 - std::abs(x - c[0]));
                    const int dy = std::min(std::abs(y - c[1]), 512 - std::abs(y - c[1]));
                    h += std::max(0, 255 - (dx + dy) * 255 / c[2]) / 2;
                }
                if (random() % 97 == 0) h += int(random() % 200);
                height[Cell(x, y)] = UCHAR(std::min(h, 255));
                color[Cell(x, y)] = UCHAR(random());
            }
        }
    }
};

TEST_F(ModelTest, RandomTerrainAndViewpoints) {
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("terrain " + std::to_string(seed));
        Random_Terrain(seed);
        std::mt19937 random(seed * 977);
        auto in = [&](int lo, int hi) { return lo + int(random() % std::uint32_t(hi - lo + 1)); };
        for (int i = 0; i < 6; ++i)
            Expect_Model_Match({in(-1500, 1500), in(-1500, 1500), in(-100, 2100), in(-400, 600), in(-1761, 3679)});
    }
}

TEST_F(ModelTest, ExtremePitchWrapsLikeThirtyTwoBitRegisters) {
    Random_Terrain(9);
    for (int pitch : {2'000'000'000, -2'000'000'000, 13'000, -13'000, 1, 0})
        for (int z : {50, 1000}) Expect_Model_Match({256, 256, z, pitch, 480});
}

TEST_F(ModelTest, ExtremeViewpointsWrapAroundTheMap) {
    Random_Terrain(11);
    for (const ModelView& v :
         {ModelView{-1, -1, 700, 80, 0}, ModelView{-512, 512, 700, 80, 960}, ModelView{524287, -524288, 300, 100, 42},
          ModelView{INT32_MAX, INT32_MIN, 700, 80, 1919}, ModelView{5, 5, INT32_MIN, 80, 480},
          ModelView{5, 5, INT32_MAX, 80, 480}, ModelView{100, 100, -5000, 10, 700}})
        Expect_Model_Match(v);
}

}  // namespace
