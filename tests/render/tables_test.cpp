// The angle tables and their wrap-around lookups.
#include "program/render/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

class TablesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Build_Tables(); }
};

TEST_F(TablesTest, KnownEntries) {
    struct Entry {
        const char* table;
        int angle;
        std::int32_t value;
    };
    const Entry entries[] = {
        {"cos", 0, 4096},
        {"sin", 0, 0},
        {"cos", 1, 4095},
        {"sin", 1, 13},
        {"sin", 160, 2047},
        {"cos", 320, 2048},
        {"cos", 480, 0},
        {"cos", 481, -13},
        {"sin", 960, 0},
        {"cos", 1440, 0},
        {"sin", 800, 2048},
        {"cos", 1600, 2047},
        {"sin", 1760, -2048},
        {"cos", 1919, 4095},
        {"sin", 1919, -13},
        // Exactly +-4096 only because sine and cosine are rounded to double
        // before the truncation; a wider intermediate gives +-4095.
        {"sin", 480, 4096},
        {"cos", 960, -4096},
        {"sin", 1440, -4096},
    };
    for (const Entry& e : entries) {
        const std::int32_t* table = e.table[0] == 'c' ? cos_look : sin_look;
        EXPECT_EQ(table[e.angle], e.value) << e.table << "_look[" << e.angle << "]";
    }
}

TEST_F(TablesTest, EachTableReachesFullScaleExactlyOnceEachWay) {
    for (const std::int32_t* table : {cos_look, sin_look}) {
        EXPECT_EQ(std::count(table, table + 1920, 4096), 1);
        EXPECT_EQ(std::count(table, table + 1920, -4096), 1);
    }
}

// FNV-1a (64-bit) over the 1,920 cosines then the 1,920 sines, each as four
// little-endian bytes. Worked out once from an independent 200-bit evaluation
// of the same rule (double angle, sine and cosine rounded to double, x 4096,
// truncated); it pins every one of the 3,840 values.
TEST_F(TablesTest, EveryValueMatchesThePinnedChecksum) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::int32_t* table : {cos_look, sin_look}) {
        for (int i = 0; i < 1920; ++i) {
            const auto word = static_cast<std::uint32_t>(table[i]);
            for (int b = 0; b < 4; ++b) {
                hash ^= (word >> (8 * b)) & 0xFF;
                hash *= 0x100000001b3ull;
            }
        }
    }
    EXPECT_EQ(hash, 0x605ea6d0ef977b8dull);
}

TEST_F(TablesTest, LookupsWrapOneTurnEitherSide) {
    EXPECT_EQ(SIN_LOOK(-1), -13);
    EXPECT_EQ(COS_LOOK(-1), 4095);
    EXPECT_EQ(COS_LOOK(-1920), 4096);
    EXPECT_EQ(SIN_LOOK(1920), 0);
    EXPECT_EQ(COS_LOOK(3839), 4095);
    for (int theta = -1920; theta < 3840; ++theta) {
        const int i = (theta + 1920) % 1920;
        ASSERT_EQ(SIN_LOOK(theta), sin_look[i]) << theta;
        ASSERT_EQ(COS_LOOK(theta), cos_look[i]) << theta;
    }
}

TEST_F(TablesTest, AnglesBeyondOneTurnAreReducedModulo1920) {
    for (int theta : {3840, 3841, -1921, -3841, 1920 * 1000 + 7, INT_MAX, INT_MIN}) {
        const int i = ((theta % 1920) + 1920) % 1920;
        EXPECT_EQ(SIN_LOOK(theta), sin_look[i]) << theta;
        EXPECT_EQ(COS_LOOK(theta), cos_look[i]) << theta;
    }
}

}  // namespace
