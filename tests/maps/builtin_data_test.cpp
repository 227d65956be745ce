// The built-in terrain built into the program is the generator's: the
// unpacked files equal the pair `flyover-maps generate` writes for the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "program/maps/builtin_data.h"
#include "terrain/terrain.h"
#include "builtin_terrain/terrain_files.h"

namespace {

TEST(BuiltinTerrainData, EqualsAFreshGeneration) {
    ASSERT_EQ(int{BUILTIN_SEED}, int(terrain::kDefaultSeed));
    std::vector<UCHAR> unpacked(BUILTIN_UNPACKED);
    ASSERT_TRUE(Unpack_Builtin_Terrain(unpacked.data()));
    const builtin_terrain::TerrainFiles fresh =
        builtin_terrain::encode_terrain_files(terrain::generate(terrain::kDefaultSeed));
    ASSERT_EQ(fresh.height.size(), std::size_t{BUILTIN_FILE_BYTES});
    ASSERT_EQ(fresh.color.size(), std::size_t{BUILTIN_FILE_BYTES});
    EXPECT_TRUE(std::equal(fresh.height.begin(), fresh.height.end(), unpacked.begin())) << "the height map's file";
    EXPECT_TRUE(std::equal(fresh.color.begin(), fresh.color.end(), unpacked.begin() + BUILTIN_FILE_BYTES))
        << "the colour map's file";
}

}  // namespace
