/*
 * Tests the terrain generator by measuring what it returns: exact bytes for the default seed,
 * smoothness across the wrapped edges, the share of high ground, and the match between colours and
 * heights. Tests of the default seed share one set of maps, generated on first use; tests of other
 * seeds generate their own. What a cell is made of is judged from its colour index, through the
 * ramp that index falls in. The palette is checked separately, at the precision of a six-bit DAC.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <tuple>

#include "terrain/terrain.h"

namespace {

constexpr int kSize = terrain::kSize;

const terrain::Maps& default_maps() {
    // Built at the first call and kept until the process ends; being const, it cannot carry
    // changes from one test to another.
    static const terrain::Maps maps = terrain::generate(terrain::kDefaultSeed);
    return maps;
}

int height_at(const terrain::Maps& maps, int x, int y) {
    // The masks wrap both coordinates, so 512 reads cell 0 and -1 reads cell 511. The point (1, 2)
    // is index 2 * 512 + 1 = 1025.
    return maps.heights[static_cast<std::size_t>(((y & 511) << 9) | (x & 511))];
}

// FNV-1a over both maps and the palette.
std::uint64_t digest(const terrain::Maps& maps) {
    // The product wraps modulo 2^64, as the hash intends. The order of heights, colours and
    // palette is part of the result, so changing it here changes the pinned digest as well.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto add = [&h](std::uint8_t byte) {
        h ^= byte;
        h *= 0x100000001b3ull;
    };
    for (const auto v : maps.heights) add(v);
    for (const auto v : maps.colors) add(v);
    for (const auto& c : maps.palette) {
        add(c.red);
        add(c.green);
        add(c.blue);
    }
    return h;
}

// The end is exclusive: first 1 and count 12 cover the entries 1 to 12.
bool in_ramp(const terrain::Ramp& ramp, int index) { return index >= ramp.first && index < ramp.first + ramp.count; }

// The pinned digest of the default seed's maps. Every build (g++ and clang,
// any machine) must produce exactly these bytes; a deliberate change to
// the generator changes this number with it.
constexpr std::uint64_t kDefaultDigest = 0xeef831801e211031ull;

TEST(Terrain, DefaultSeedGivesThePinnedBytes) {
    // A mismatch prints the new digest in hex, ready to compare with the pinned one.
    EXPECT_EQ(digest(default_maps()), kDefaultDigest) << std::hex << "digest 0x" << digest(default_maps());
}

TEST(Terrain, SameSeedSameBytesWithinARun) {
    const terrain::Maps first = terrain::generate(7);
    const terrain::Maps second = terrain::generate(7);
    EXPECT_EQ(first.heights, second.heights);
    EXPECT_EQ(first.colors, second.colors);
}

TEST(Terrain, DifferentSeedsGiveDifferentLand) {
    const terrain::Maps a = terrain::generate(1);
    const terrain::Maps b = terrain::generate(2);
    const terrain::Maps c = terrain::generate(0xFFFFFFFFu);
    // std::tie keeps references, so the maps are not copied for the three pairings.
    for (const auto& [x, y] : {std::tie(a, b), std::tie(a, c), std::tie(b, c)}) {
        std::size_t differ = 0;
        for (std::size_t i = 0; i < terrain::kCells; ++i) differ += x.heights[i] != y.heights[i];
        // Demands that more than half the cells differ, so a few changed heights do not pass for
        // different land.
        EXPECT_GT(differ, terrain::kCells / 2);
        EXPECT_NE(x.colors, y.colors);
    }
}

// Absolute height differences between neighbouring cells.
struct Steps {
    double mean = 0;
    int max = 0;
};

// Height steps between horizontal neighbours (x, y) and (x + 1, y), over
// columns x of [from, to]; transposed for vertical neighbours.
Steps steps(const terrain::Maps& maps, int from, int to, bool vertical) {
    double sum = 0;
    int max = 0, count = 0;
    for (int row = 0; row < kSize; ++row)
        for (int col = from; col <= to; ++col) {
            const int a = vertical ? height_at(maps, row, col) : height_at(maps, col, row);
            // At col 511 the neighbour is 512, which height_at wraps to 0; that is how the seam
            // gets measured.
            const int b = vertical ? height_at(maps, row, col + 1) : height_at(maps, col + 1, row);
            sum += std::abs(a - b);
            max = std::max(max, std::abs(a - b));
            ++count;
        }
    return {sum / count, max};
}

TEST(Terrain, WrapEdgesAreAsSmoothAsTheInterior) {
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "across the top and bottom edges" : "across the left and right edges");
        const Steps seam = steps(default_maps(), 511, 511, vertical);  // 511 and 512 = 0
        // Stops at 510, whose neighbour is 511, so the seam itself stays out of the interior's
        // figures.
        const Steps interior = steps(default_maps(), 0, 510, vertical);
        // The seam is one line of pairs against 511 lines inside, so its mean is noisier and gets
        // a margin of half. The largest step gets none.
        EXPECT_LE(seam.mean, interior.mean * 1.5);
        EXPECT_LE(seam.max, interior.max);
        // So that the comparison means something: the land is not flat.
        EXPECT_GT(interior.mean, 0.5);
    }
}

TEST(Terrain, HeightsUseTheFullRangeWithSomePeaksAboveTheFlyingCeiling) {
    const auto& heights = default_maps().heights;
    EXPECT_EQ(*std::min_element(heights.begin(), heights.end()), 0);
    EXPECT_EQ(*std::max_element(heights.begin(), heights.end()), 255);
    // Altitude 1000, the highest the program flies, is height 125.
    const auto above = std::count_if(heights.begin(), heights.end(), [](int h) { return h > 125; });
    // Between 0.5% and 10% of the cells must rise above the ceiling: some peaks to fly around, but
    // not a land of walls.
    EXPECT_GT(above, static_cast<long>(terrain::kCells / 200));
    EXPECT_LT(above, static_cast<long>(terrain::kCells / 10));
}

TEST(Terrain, HighSeedsAreLoweredUntilTheyFly) {
    // Seeds whose mountains stood 7 to 9% above the ceiling as generated.
    for (const std::uint32_t seed : {1u, 19u, 1000u}) {
        SCOPED_TRACE(seed);
        const terrain::Maps maps = terrain::generate(seed);
        const auto above = std::count_if(maps.heights.begin(), maps.heights.end(), [](int h) { return h > 125; });
        // Together with the next check this allows a window from above 2.0% to 2.5% of the cells.
        // Multiplying before dividing keeps the fraction from being rounded to zero.
        EXPECT_LE(above, static_cast<long>(terrain::kCells * 25 / 1000));
        EXPECT_GT(above, static_cast<long>(terrain::kCells * 20 / 1000)) << "lowered more than it needed";
        // The top must have come down from 255 while the lowest ground stays at 0.
        EXPECT_LT(*std::max_element(maps.heights.begin(), maps.heights.end()), 255);
        EXPECT_EQ(*std::min_element(maps.heights.begin(), maps.heights.end()), 0);
    }
}

TEST(Terrain, WaterIsFlatAtSeaLevel) {
    const terrain::Maps& maps = default_maps();
    const terrain::Ramp& water = terrain::ramp("water");
    std::size_t water_cells = 0;
    for (std::size_t i = 0; i < terrain::kCells; ++i) {
        if (!in_ramp(water, maps.colors[i])) continue;
        ++water_cells;
        // ASSERT ends the test at the first bad cell, where EXPECT could print a message for
        // thousands.
        ASSERT_EQ(maps.heights[i], terrain::kSeaLevel) << "water at cell " << i;
    }
    // The count must lie between 2% and 25% of the cells; with no water at all, the loop above
    // would pass without checking anything.
    EXPECT_GT(water_cells, terrain::kCells / 50);
    EXPECT_LT(water_cells, terrain::kCells / 4);
}

TEST(Terrain, MaterialsFollowHeight) {
    const terrain::Maps& maps = default_maps();
    const terrain::Ramp& snow = terrain::ramp("snow");
    const terrain::Ramp& sand = terrain::ramp("sand");
    std::size_t snow_cells = 0, sand_cells = 0;
    for (std::size_t i = 0; i < terrain::kCells; ++i) {
        if (in_ramp(snow, maps.colors[i])) {
            ++snow_cells;
            // The rule runs one way: snow must lie at 121 or higher, but a high cell need not be
            // snow.
            EXPECT_GT(maps.heights[i], 120) << "snow at cell " << i;
        }
        if (in_ramp(sand, maps.colors[i])) {
            ++sand_cells;
            EXPECT_LE(maps.heights[i], 3) << "sand at cell " << i;
        }
    }
    // Proves that both materials occur, since the checks in the loop say nothing about a material
    // that is absent.
    EXPECT_GT(snow_cells, 0u);
    EXPECT_GT(sand_cells, 0u);
}

TEST(Terrain, ColourMapNeverUsesTheSkyEntry) {
    const auto& colors = default_maps().colors;
    EXPECT_EQ(std::count(colors.begin(), colors.end(), 0), 0);
    EXPECT_EQ(default_maps().palette, terrain::palette());
}

TEST(Terrain, PaletteRampsStayDistinctOnTheSixBitDac) {
    const terrain::Palette& palette = terrain::palette();
    // Dropping two bits leaves 0 to 63 a channel, so 200 and 203 both become 50 and would look the
    // same.
    const auto dac = [&](int i) {
        const terrain::Color& c = palette[static_cast<std::size_t>(i)];
        return std::make_tuple(c.red >> 2, c.green >> 2, c.blue >> 2);
    };
    std::set<std::tuple<int, int, int>> seen;
    // insert reports false for a colour already present, so all 256 entries, the sky included,
    // must differ from one another.
    for (int i = 0; i < 256; ++i) EXPECT_TRUE(seen.insert(dac(i)).second) << "entry " << i << " repeats an earlier one";

    // The ramps fill entries 1..255 in order, each from dark to bright.
    int next = 1;
    for (const terrain::Ramp& ramp : terrain::ramps()) {
        SCOPED_TRACE(std::string(ramp.material));
        // Each ramp must start where the one before ended: one from 1 with 12 entries makes the
        // next start at 13. With the final check for 256, this rules out gaps and overlaps.
        EXPECT_EQ(ramp.first, next);
        EXPECT_GE(ramp.count, 12);
        for (int i = ramp.first + 1; i < ramp.first + ramp.count; ++i) {
            const auto [r0, g0, b0] = dac(i - 1);
            const auto [r1, g1, b1] = dac(i);
            // Brightness is the plain sum of the six-bit channels. One channel may fall as long as
            // the sum rises.
            EXPECT_GT(r1 + g1 + b1, r0 + g0 + b0) << "entry " << i;
        }
        next = ramp.first + ramp.count;
    }
    EXPECT_EQ(next, 256);

    // The sky, which the renderer leaves unpainted, is a clear light blue.
    const terrain::Color sky = palette[0];
    EXPECT_GT(sky.blue, sky.green);
    EXPECT_GT(sky.green, sky.red);
    EXPECT_GT(sky.blue, 200);
}

// A name without a ramp must throw, so a misspelt material cannot pass as a real one.
TEST(Terrain, UnknownMaterialIsAnError) { EXPECT_THROW(terrain::ramp("lava"), std::out_of_range); }

}  // namespace
