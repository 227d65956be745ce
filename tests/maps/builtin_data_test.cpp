// The built-in terrain built into the program is the generator's: the
// unpacked bytes equal a fresh generation of the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "maps/builtin_data.h"
#include "terrain/terrain.h"

namespace {

TEST(BuiltinTerrainData, EqualsAFreshGeneration) {
    std::vector<UCHAR> unpacked(BUILTIN_UNPACKED);
    ASSERT_TRUE(Unpack_Builtin_Terrain(unpacked.data()));
    const terrain::Maps fresh = terrain::generate(terrain::kDefaultSeed);
    EXPECT_TRUE(std::equal(fresh.heights.begin(), fresh.heights.end(), unpacked.begin())) << "heights";
    EXPECT_TRUE(std::equal(fresh.colors.begin(), fresh.colors.end(), unpacked.begin() + BUILTIN_CELLS)) << "colours";
    for (int i = 0; i < 256; ++i) {
        const UCHAR* rgb = unpacked.data() + 2 * BUILTIN_CELLS + 3 * i;
        ASSERT_EQ((terrain::Color{rgb[0], rgb[1], rgb[2]}), fresh.palette[std::size_t(i)]) << "palette entry " << i;
    }
}

}  // namespace
