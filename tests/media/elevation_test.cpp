/*
 * Checks how elevation rasters are recognised, decoded and repaired. Decoding tests write HGT or
 * TIFF files into a temporary directory, or build the bytes in memory, and compare the decoded
 * samples, or the one-line error, with what went in. Repair tests make a raster from a formula,
 * punch voids or plant strays in it, and let fill_voids or drop_outliers change it in place. NaN
 * marks a sample without data all the way through, so decoding and dropping produce it and filling
 * must remove it. Tables of named cases drive the parameterised tests, and an empty error string
 * means success.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "media/elevation.h"
#include "media/image_input.h"
#include "tests/support/bmp.h"
#include "tests/support/elevation_files.h"

namespace {

using testing_support::TempDir;
using testing_support::TiffLayout;

// Returns the read error before any decoding is tried, or else the decoder's own error, empty on
// success. The recognition check is an EXPECT because gtest's ASSERT macros need a function
// returning void; a file that is not recognised is therefore still decoded, and both failures are
// reported.
std::string decode_file(const std::string& path, media::Elevation& out) {
    std::vector<std::uint8_t> bytes;
    if (auto error = media::read_input_file(path, bytes); !error.empty()) return error;
    EXPECT_TRUE(media::is_elevation(path, bytes)) << path;
    return media::decode_elevation(path, bytes, out);
}

TEST(ElevationHgt, BigEndianSamplesWithNoDataAsNaN) {
    TempDir dir;
    const std::string path = (dir / "N46E007.hgt").string();
    std::vector<std::int16_t> samples(1201 * 1201);
    // The values run from -100 to 4899, so they fit 16 bits, include negatives and use both bytes.
    // The period of 5000 is no multiple of the row length 1201, so a row read from the wrong place
    // shows.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i % 5000 - 100);
    samples[1201 * 7 + 3] = media::kHgtNoData;
    // Read in the right order this is 258; with its bytes swapped it would be 0x0201, which is
    // 513.
    samples[1] = 0x0102;  // the byte order shows
    testing_support::write_hgt(path, 1201, samples);

    media::Elevation e;
    ASSERT_EQ(decode_file(path, e), "");
    ASSERT_EQ(e.width, 1201);
    ASSERT_EQ(e.height, 1201);
    EXPECT_EQ(e.samples[0], -100);
    EXPECT_EQ(e.samples[1], 258);
    // The neighbour just before the void, index 8409, must keep its height: 8409 % 5000 - 100 =
    // 3309.
    EXPECT_EQ(e.samples[1201 * 7 + 2], static_cast<float>((1201 * 7 + 2) % 5000 - 100));
    EXPECT_TRUE(std::isnan(e.samples[1201 * 7 + 3]));
    EXPECT_EQ(e.samples.back(), static_cast<float>((1201 * 1201 - 1) % 5000 - 100));
}

// Builds a raster row by row, index y * w + x. The height comes through a plain function pointer,
// so a lambda passed here cannot capture anything. The casts to size_t come before the
// multiplication, which keeps the product out of int.
media::Elevation raster(int w, int h, float (*at)(int x, int y)) {
    media::Elevation e{w, h, std::vector<float>(std::size_t(w) * std::size_t(h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) e.samples[std::size_t(y) * std::size_t(w) + std::size_t(x)] = at(x, y);
    return e;
}

// Gives a reference into the raster's own samples, so assigning to it changes the raster. Nothing
// checks the range: x must be in [0, width) and y in [0, height), and an x past the row's end
// would land in the next row.
float& cell(media::Elevation& e, int x, int y) {
    return e.samples[std::size_t(y) * std::size_t(e.width) + std::size_t(x)];
}

TEST(ElevationVoids, ALandVoidTakesTheSmoothSurfaceThroughItsShore) {
    // A tilted plane with a wide void: filled, it is the plane again, with
    // no crease where fills from opposite shores meet.
    media::Elevation e = raster(60, 40, [](int x, int y) { return 500.0f + 3.0f * float(x) + 2.0f * float(y); });
    // The void spans columns 10 to 49 and rows 5 to 34, 1200 samples, with data left on all four
    // sides. It touches no edge, which is why all of it is expected to count as land.
    for (int y = 5; y < 35; ++y)
        for (int x = 10; x < 50; ++x) cell(e, x, y) = NAN;
    media::FilledVoids filled;
    // The sea level of -1 is far from the plane's heights, of at least 500, so a sample wrongly
    // filled as sea fails the comparison below.
    ASSERT_TRUE(media::fill_voids(e, media::VoidFill::by_surroundings, -1, &filled));
    EXPECT_EQ(filled.land, 30u * 40u);
    EXPECT_EQ(filled.sea, 0u);
    for (int y = 5; y < 35; ++y)
        for (int x = 10; x < 50; ++x) ASSERT_NEAR(cell(e, x, y), 500 + 3 * x + 2 * y, 0.5) << "at " << x << "," << y;

    // With no height anywhere there is nothing to fill from, and fill_voids reports that by
    // returning false.
    const float n = NAN;
    media::Elevation empty{2, 2, {n, n, n, n}};
    EXPECT_FALSE(media::fill_voids(empty, media::VoidFill::by_surroundings, 0));
}

// Samples near a float's limits around voids: filling must neither
// overflow nor leave a void, and stays within the data (and the sea's 0).
TEST(ElevationVoids, FillingNearAFloatsLimitsStaysWithinTheData) {
    std::vector<std::pair<std::string, media::Elevation>> rasters;
    // Shores at both limits in turn around a void: over-relaxed steps
    // between them overshoot, past the limits unless held.
    media::Elevation extremes = raster(12, 12, [](int x, int y) { return (x + y) % 2 ? FLT_MAX : -FLT_MAX; });
    // Leaves a frame two samples wide, so both limits border the void on every side.
    for (int y = 2; y < 10; ++y)
        for (int x = 2; x < 10; ++x) cell(extremes, x, y) = NAN;
    rasters.emplace_back("shores at the limits", std::move(extremes));
    // What the fuzzer found: NaNs, samples near -3.4e38 and a no-data of -0.
    for (const auto& entry : std::filesystem::directory_iterator(FLYOVER_ELEVATION_REGRESSIONS)) {
        media::Elevation e;
        ASSERT_EQ(decode_file(entry.path().string(), e), "");
        rasters.emplace_back(entry.path().filename().string(), std::move(e));
    }
    for (auto& [name, e] : rasters) {
        SCOPED_TRACE(name);
        // Must come before the bounds are taken: dropping turns strays into new voids, and their
        // values no longer count as data the filling may reach.
        media::drop_outliers(e);
        // Starting both at 0 keeps the sea level passed to fill_voids within the bounds, even when
        // all the data lies on one side of it.
        float low = 0, high = 0;
        for (const float v : e.samples)
            if (!std::isnan(v)) low = std::min(low, v), high = std::max(high, v);
        ASSERT_TRUE(media::fill_voids(e, media::VoidFill::by_surroundings, 0));
        for (const float v : e.samples) {
            ASSERT_FALSE(std::isnan(v));
            ASSERT_GE(v, low);
            ASSERT_LE(v, high);
        }
    }
}

// One set of strays and how many of them must go. The test writes them at index 5 and every 997
// after it, so at most eleven fit the 10,000 samples: the eleventh is at 5 + 10 * 997 = 9975.
struct OutlierCase {
    const char* name;
    std::vector<float> added;  // over the hills, one sample every 997
    std::size_t dropped;
};

// gtest finds this by argument-dependent lookup and prints the case's name in failures, where it
// would otherwise dump the struct's bytes.
void PrintTo(const OutlierCase& c, std::ostream* os) { *os << c.name; }

// The raster has 10,000 samples, so one in a thousand is ten; the eleven strays of the last case
// are just over that and must stay.
const OutlierCase kOutliers[] = {
    {"one_far_above", {3e38f}, 1},
    {"one_far_below", {-3.4e38f}, 1},
    {"one_at_each_end", {3e38f, -3e38f}, 2},
    {"a_few_far_apart", {3e38f, 2e38f, 1e7f}, 3},
    // What relief can be: a peak 25 times the rest's range, a crater.
    {"a_peak", {50000}, 0},
    {"a_deep_pit", {-40000}, 0},
    // More than one in a thousand at one end is data, however strange.
    {"too_many", {3e38f, 3e38f, 3e38f, 3e38f, 3e38f, 3e38f, 3e38f, 3e38f, 3e38f, 3e38f, 3e38f}, 0},
};

class ElevationOutliers : public testing::TestWithParam<OutlierCase> {};

TEST_P(ElevationOutliers, AreLoneSamplesFarBeyondTheRest) {
    // 100 x 100 hills by the sea, -120 to about 2000 metres.
    media::Elevation e = raster(100, 100, [](int x, int y) {
        return static_cast<float>(testing_support::hills_by_the_sea(x / 99.0, y / 99.0));
    });
    // Copied before the strays go in, as the reference for every sample that must come through
    // unchanged.
    const media::Elevation hills = e;
    std::size_t at = 5;
    // A step of 997 in rows of 100 also shifts the column: indices 5, 1002 and 1999 are columns 5,
    // 2 and 99 of rows 0, 10 and 19. No two strays are neighbours.
    for (const float v : GetParam().added) e.samples[at] = v, at += 997;
    const media::Outliers found = media::drop_outliers(e);
    EXPECT_EQ(found.count, GetParam().dropped);
    std::size_t nan = 0;
    // A NaN may only sit where a stray could have been planted. Other samples must equal the
    // hills, except at the planted places, where a kept stray differs. With one stray, index 1002
    // gives (1002 - 5) / 997 = 1, which is not below the count of 1, so it is compared. The test
    // for i < 5 comes first because i - 5 would wrap around there.
    for (std::size_t i = 0; i < e.samples.size(); ++i) {
        if (std::isnan(e.samples[i])) {
            ++nan;
            EXPECT_EQ((i - 5) % 997, 0u) << "a sample of the hills dropped at " << i;
        } else if ((i < 5 || (i - 5) % 997 != 0 || (i - 5) / 997 >= GetParam().added.size())) {
            ASSERT_EQ(e.samples[i], hills.samples[i]);
        }
    }
    EXPECT_EQ(nan, GetParam().dropped);
    // In this table either every added sample is dropped or none is, so the extremes of the added
    // ones are also those of the dropped ones.
    if (found.count) {
        const auto [low, high] = std::minmax_element(GetParam().added.begin(), GetParam().added.end());
        EXPECT_EQ(found.lowest, *low);
        EXPECT_EQ(found.highest, *high);
    }
}

// The names become part of the test names, so each must be unique within its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ElevationOutliers, testing::ValuesIn(kOutliers),
                         [](const auto& info) { return std::string(info.param.name); });

// Shares its name with the parameterised suite without clashing, as gtest puts that one under the
// prefix "Cases/".
TEST(ElevationOutliers, NoneInFlatOrSmallRasters) {
    // A rock of 900 on a flat sea is relief; a marker of 1e30 is none.
    media::Elevation rock = raster(40, 40, [](int, int) { return 0.0f; });
    // Everything else is 0, so the rest has no range at all; a rule that only compared a sample
    // with multiples of that range would drop this rock.
    rock.samples[77] = 900;
    EXPECT_EQ(media::drop_outliers(rock).count, 0u);
    rock.samples[77] = 1e30f;
    EXPECT_EQ(media::drop_outliers(rock).count, 1u);
    EXPECT_TRUE(std::isnan(rock.samples[77]));
    // Fifteen samples say nothing of what is lone.
    media::Elevation few = raster(5, 3, [](int x, int) { return float(x); });
    few.samples[4] = 3e38f;
    EXPECT_EQ(media::drop_outliers(few).count, 0u);
}

// One void, the way to fill it and the outcome expected. The first three rows of the table differ
// from each other in the height around the void or in its touching the edge, which shows that sea
// takes both low surroundings and an edge.
struct VoidCase {
    const char* name;
    float land;    // the data's height around the void
    bool at_edge;  // the void reaches the west edge
    media::VoidFill how;
    bool sea;  // filled as the sea
};

void PrintTo(const VoidCase& c, std::ostream* os) { *os << c.name; }

// The two forced rows ask for the opposite of what the surroundings suggest: sea for a void inland
// at 800, land for one at the edge at 3.
const VoidCase kVoids[] = {
    {"edge_among_coast_is_sea", 3, true, media::VoidFill::by_surroundings, true},
    {"edge_among_hills_is_land", 800, true, media::VoidFill::by_surroundings, false},
    {"inland_among_coast_is_land", 3, false, media::VoidFill::by_surroundings, false},
    {"forced_sea", 800, false, media::VoidFill::sea, true},
    {"forced_land", 3, true, media::VoidFill::land, false},
};

class ElevationVoidKinds : public testing::TestWithParam<VoidCase> {};

TEST_P(ElevationVoidKinds, AreSeaOrLandByTheirSurroundings) {
    // Land at the case's height with a mountain of 2000 in the east, and a
    // void of 10 x 10 by the west edge or a little inside it.
    const VoidCase& c = GetParam();
    // Static so that the lambda below can read it without a capture, as raster takes a plain
    // function pointer. The assignment is a separate statement because an initialiser here would
    // run once only and keep the first case's height for all later ones.
    static float land;
    land = c.land;
    media::Elevation e = raster(80, 30, [](int x, int) { return x > 60 ? 2000.0f : land + float(x % 2); });
    // Inland, the void covers columns 5 to 14 and leaves five columns of land to its west.
    const int from = c.at_edge ? 0 : 5;
    for (int y = 10; y < 20; ++y)
        for (int x = from; x < from + 10; ++x) cell(e, x, y) = NAN;
    media::FilledVoids filled;
    ASSERT_TRUE(media::fill_voids(e, c.how, -7, &filled));
    // The void is 10 x 10, so a count of 100 on the expected side means that none of it was split
    // off to the other.
    EXPECT_EQ(c.sea ? filled.sea : filled.land, 100u);
    // A sea fill is exactly the level passed in. A land fill only has to be near: the ground
    // alternates between the case's height and one more, and the tolerance of 1.5 allows for that
    // while excluding any pull from the mountain.
    if (c.sea) EXPECT_EQ(cell(e, from + 5, 15), -7);
    else EXPECT_NEAR(cell(e, from + 5, 15), c.land, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Cases, ElevationVoidKinds, testing::ValuesIn(kVoids),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ElevationKind, KnownByContentWhateverTheName) {
    // Zeros of exactly the size of a 1201 x 1201 tile, 2,884,802 bytes: the length alone must
    // identify it, under a name with no extension or a misleading one.
    const std::vector<std::uint8_t> srtm(std::size_t{1201} * 1201 * 2, 0);
    EXPECT_TRUE(media::is_elevation("/dev/fd/63", srtm));
    EXPECT_TRUE(media::is_elevation("tile.png", srtm));
    // Same length, but with the PNG signature in front: the signature must outweigh both the size
    // and the .hgt name.
    std::vector<std::uint8_t> png_sized_as_srtm = srtm;
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::copy(std::begin(png), std::end(png), png_sized_as_srtm.begin());
    EXPECT_FALSE(media::is_elevation("N46E007.hgt", png_sized_as_srtm));
    EXPECT_TRUE(media::is_elevation("dem.png", std::vector<std::uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0}));
    // A thousand zeros have neither a signature nor a tile's size, so here the name decides, in
    // either letter case. Being recognised does not make the file valid: the decoder rejects this
    // size in the hgt_wrong_size case.
    EXPECT_FALSE(media::is_elevation("x.raw", std::vector<std::uint8_t>(1000, 0)));
    EXPECT_TRUE(media::is_elevation("x.HGT", std::vector<std::uint8_t>(1000, 0)));
}

struct TiffCase {
    const char* name;
    TiffLayout layout;
    // Chosen so that the values survive exactly. The largest unscaled value is 36 * 7 + 20 * 3 =
    // 312, too much for 8 bits, so that case halves it to 156; 0.25 and 0.125 give fractions that
    // a float holds exactly.
    double scale;  // of the written values
};

void PrintTo(const TiffCase& c, std::ostream* os) { *os << c.name; }

// The image's 37 x 21 is no multiple of 16 either way, so the tiled cases end in partly filled
// tiles at the right and bottom, whose padding must not reach the samples.
const TiffCase kTiffs[] = {
    {"float32_strips", {37, 21, 32, SAMPLEFORMAT_IEEEFP, 1, 0, COMPRESSION_NONE, "-9999"}, 0.25},
    {"float32_tiles_deflate", {37, 21, 32, SAMPLEFORMAT_IEEEFP, 1, 16, COMPRESSION_ADOBE_DEFLATE, nullptr}, 0.25},
    {"float64", {37, 21, 64, SAMPLEFORMAT_IEEEFP, 1, 0, COMPRESSION_NONE, nullptr}, 0.125},
    {"int16_tiles", {37, 21, 16, SAMPLEFORMAT_INT, 1, 16, COMPRESSION_NONE, "-32768"}, 1},
    {"uint16_lzw", {37, 21, 16, SAMPLEFORMAT_UINT, 1, 0, COMPRESSION_LZW, nullptr}, 1},
    {"uint8", {37, 21, 8, SAMPLEFORMAT_UINT, 1, 0, COMPRESSION_PACKBITS, nullptr}, 0.5},
    {"int32", {37, 21, 32, SAMPLEFORMAT_INT, 1, 0, COMPRESSION_NONE, nullptr}, 1},
};

class ElevationTiff : public testing::TestWithParam<TiffCase> {};

TEST_P(ElevationTiff, SamplesComeBackInTheirOwnUnits) {
    const TiffCase& c = GetParam();
    TempDir dir;
    const std::string path = (dir / "dem.tif").string();
    std::vector<double> values;
    for (int y = 0; y < c.layout.height; ++y)
        for (int x = 0; x < c.layout.width; ++x) {
            // The comparison counts as 1 or 0, so only signed integer samples are lowered by 40;
            // their first is -40, which shows a lost sign.
            const double v = (x * 7 + y * 3) * c.scale - 40 * (c.layout.format == SAMPLEFORMAT_INT);
            // Integer formats get whole numbers, so that the expected value is the one stored: the
            // second uint8 sample is 7 * 0.5 = 3.5 and becomes 3.
            values.push_back(c.layout.format == SAMPLEFORMAT_IEEEFP ? v : std::floor(v));
        }
    // Overwrites column 5 of the first row with the number the no-data text stands for; the
    // comparison below expects NaN there alone.
    if (c.layout.no_data) values[5] = std::stod(c.layout.no_data);
    ASSERT_TRUE(testing_support::write_tiff(path, c.layout, values));

    media::Elevation e;
    ASSERT_EQ(decode_file(path, e), "");
    ASSERT_EQ(e.width, c.layout.width);
    ASSERT_EQ(e.height, c.layout.height);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (c.layout.no_data && i == 5) {
            EXPECT_TRUE(std::isnan(e.samples[i])) << "the no-data value is no data";
            continue;
        }
        ASSERT_EQ(e.samples[i], static_cast<float>(values[i])) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ElevationTiff, testing::ValuesIn(kTiffs),
                         [](const auto& info) { return std::string(info.param.name); });

// GDAL writes a float raster's no-data value to float precision; it must
// match the samples as floats do (and a double one as doubles do).
struct NoDataCase {
    const char* name;
    int bits;
    // Written as the sample, whereas the text below goes into the file as the no-data value.
    double value;
    const char* tag;
};

void PrintTo(const NoDataCase& c, std::ostream* os) { *os << c.name; }

// As doubles, -3.4028235e+38 lies slightly beyond the lowest float, yet it rounds to that float.
// Likewise -9999.9 is stored in 32 bits as -9999.900390625, which no longer equals the double
// -9999.9. Comparing as doubles would miss both; the 64-bit row needs the full precision.
const NoDataCase kNoData[] = {
    {"float32_lowest", 32, -3.4028234663852886e+38, "-3.4028235e+38"},
    {"float32_lowest_long", 32, -3.4028234663852886e+38, "-3.4028234663852886e+38"},
    {"float32_fraction", 32, -9999.9, "-9999.9"},
    {"float64_fraction", 64, -9999.9, "-9999.9"},
};

class ElevationNoData : public testing::TestWithParam<NoDataCase> {};

TEST_P(ElevationNoData, IsMatchedInTheSamplesOwnType) {
    TempDir dir;
    const std::string path = (dir / "voids.tif").string();
    const NoDataCase& c = GetParam();
    // Two voids around an ordinary sample: the 12.5 shows that matching does not swallow its
    // neighbours.
    ASSERT_TRUE(testing_support::write_tiff(path, {3, 1, c.bits, SAMPLEFORMAT_IEEEFP, 1, 0, COMPRESSION_NONE, c.tag},
                                            {c.value, 12.5, c.value}));
    media::Elevation e;
    ASSERT_EQ(decode_file(path, e), "");
    EXPECT_TRUE(std::isnan(e.samples[0]));
    EXPECT_EQ(e.samples[1], 12.5f);
    EXPECT_TRUE(std::isnan(e.samples[2]));
}

INSTANTIATE_TEST_SUITE_P(Cases, ElevationNoData, testing::ValuesIn(kNoData),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ElevationTiff, FloatNaNIsNoData) {
    TempDir dir;
    const std::string path = (dir / "nan.tif").string();
    // Only width and height are given; the rest of the layout keeps TiffLayout's defaults.
    ASSERT_TRUE(testing_support::write_tiff(path, {2, 1}, {NAN, 12.5}));
    media::Elevation e;
    ASSERT_EQ(decode_file(path, e), "");
    EXPECT_TRUE(std::isnan(e.samples[0]));
    EXPECT_EQ(e.samples[1], 12.5f);
}

// Input the decoder must refuse. The bytes come from a function so that a case can write its file
// in the running test's own directory. The reason is compared as a prefix, so it can stop where
// the rest of the message is not fixed here.
struct BadCase {
    const char* name;
    const char* file;
    std::vector<std::uint8_t> (*bytes)(const std::string& dir);
    const char* reason;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// The TIFF writer works on a path, so the file is written into dir, which must exist, and read
// back as bytes. Every sample is 1, and there are width x height x samples per pixel of them, 48
// for the 4 x 4 RGB case.
std::vector<std::uint8_t> tiff_bytes(const std::string& dir, const TiffLayout& layout) {
    const std::string path = dir + "/made.tif";
    std::vector<double> values(
        std::size_t(layout.width) * std::size_t(layout.height) * std::size_t(layout.samples_per_pixel), 1);
    EXPECT_TRUE(testing_support::write_tiff(path, layout, values));
    const std::string text = testing_support::read_file(path);
    return {text.begin(), text.end()};
}

// A little-endian TIFF built by hand, its directory first: one strip of
// all the rows, or one tile of tile_w x tile_h, followed by `stored` of the
// bytes that strip or tile declares (zeros).
std::vector<std::uint8_t> hand_tiff(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint16_t format,
                                    std::uint32_t tile_w, std::uint32_t tile_h, std::size_t stored) {
    const bool tiled = tile_w > 0;
    // Widened to 64 bits before multiplying. The vast tile of 16384 x 4096 with 4 bytes a sample
    // declares 268,435,456 bytes, though only a thousand are stored.
    const std::uint64_t declared = std::uint64_t(tiled ? tile_w : width) * (tiled ? tile_h : height) * (bits / 8);
    std::vector<std::pair<std::uint16_t, std::uint32_t>> fields = {{256, width}, {257, height}, {258, bits},
                                                                   {259, 1},     {262, 1},      {277, 1}};
    const std::uint32_t entries = static_cast<std::uint32_t>(fields.size() + 4);
    const std::uint32_t data_at = 8 + 2 + entries * 12 + 4;
    if (tiled)
        fields.insert(fields.end(), {{322, tile_w}, {323, tile_h}, {324, data_at}, {325, std::uint32_t(declared)}});
    else fields.insert(fields.end(), {{273, data_at}, {278, height}, {279, std::uint32_t(declared)}});
    fields.push_back({339, format});
    // TIFF wants directory entries in ascending order of tag; pairs sort by their first member,
    // the tag.
    std::sort(fields.begin(), fields.end());
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Appends the low byte first, matching the "II" header: put(258, 2) adds 0x02, then 0x01.
    const auto put = [&](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
    };
    put(fields.size(), 2);
    for (const auto& [tag, value] : fields) {
        // These tags are written as 16-bit SHORT (type 3), the others as 32-bit LONG (type 4).
        const bool is_short = tag == 258 || tag == 259 || tag == 262 || tag == 277 || tag == 339;
        put(tag, 2);
        put(is_short ? 3 : 4, 2);
        put(1, 4);
        // Four bytes serve a SHORT too: in little-endian order its value fills the first two and
        // the rest are zero.
        put(value, 4);
    }
    // A next-directory offset of 0 ends the file's list of images.
    put(0, 4);
    out.resize(data_at + stored, 0);
    return out;
}

// The truncation messages follow from the declared sizes. The short strip starts at byte 134 and
// declares 40 * 30 * 2 = 2400 bytes, so it would end at 2534, while the file ends at 134 + 100 =
// 234. In the vast-tile case the tile is over 16 MiB as well, but the message expected is the one
// about the image's size, so that check has to come first.
const BadCase kBad[] = {
    // Sizes that would take far more memory than any map needs.
    {"tiff_vast_tile_of_one_pixel", "x.tif",
     [](const std::string&) { return hand_tiff(1, 1, 32, SAMPLEFORMAT_IEEEFP, 16384, 4096, 1000); },
     "x.tif: not a readable elevation raster (tiles of 16384x4096 for an image of 1x1)"},
    {"tiff_tile_over_16_mib", "x.tif",
     [](const std::string&) { return hand_tiff(8192, 8192, 32, SAMPLEFORMAT_IEEEFP, 8192, 8192, 1000); },
     "x.tif: not a readable elevation raster (tiles of 8192x8192 are too large (at most 16 MiB a tile))"},
    {"tiff_strip_cut_short", "x.tif",
     [](const std::string&) { return hand_tiff(40, 30, 16, SAMPLEFORMAT_UINT, 0, 0, 100); },
     "x.tif: truncated: strip 0 reaches byte 2534 of a file of 234 bytes"},
    {"tiff_tile_cut_short", "x.tif",
     [](const std::string&) { return hand_tiff(40, 30, 16, SAMPLEFORMAT_UINT, 48, 32, 10); },
     "x.tif: truncated: tile 0 reaches byte 3206 of a file of 144 bytes"},
    {"empty_hgt", "x.hgt", [](const std::string&) { return std::vector<std::uint8_t>{}; },
     "x.hgt: not a readable elevation raster (empty file)"},
    {"hgt_wrong_size", "x.hgt", [](const std::string&) { return std::vector<std::uint8_t>(1000, 0); },
     "x.hgt: not an SRTM tile (1000 bytes; a tile has 1201x1201 or 3601x3601 samples of 2 bytes)"},
    {"tiff_rgb", "x.tif",
     [](const std::string& d) {
         return tiff_bytes(d, {4, 4, 8, SAMPLEFORMAT_UINT, 3});
     },
     "x.tif: not a readable elevation raster (3 samples a pixel; an elevation raster has 1)"},
    {"tiff_complex", "x.tif",
     [](const std::string& d) {
         return tiff_bytes(d, {4, 4, 32, SAMPLEFORMAT_COMPLEXINT});
     },
     "x.tif: not a readable elevation raster (32-bit samples of format 5"},
    {"tiff_too_wide", "x.tif",
     [](const std::string& d) {
         return tiff_bytes(d, {20000, 1, 8, SAMPLEFORMAT_UINT});
     },
     "x.tif: 20000x1 is too large (at most 16384 pixels a side)"},
    {"tiff_header_only", "x.tif",
     [](const std::string&) { return std::vector<std::uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0}; },
     "x.tif: not a readable elevation raster ("},
    {"tiff_truncated", "x.tif",
     [](const std::string& d) {
         auto bytes = tiff_bytes(d, {64, 64, 32, SAMPLEFORMAT_IEEEFP});
         // The cut may fall in the samples or in the directory, depending on the order they were
         // written in, so the expected reason ends before the detail.
         bytes.resize(bytes.size() / 2);
         return bytes;
     },
     "x.tif: not a readable elevation raster ("},
};

// A raster wider than a map could use is kept as the means of blocks: 8200
// samples a row come as 2734 means of three (the last of one).
TEST(ElevationTiff, AVastRasterIsReadAsBlockMeans) {
    std::vector<std::uint8_t> bytes = hand_tiff(8200, 1, 8, SAMPLEFORMAT_UINT, 0, 0, 8200);
    const std::size_t data_at = bytes.size() - 8200;
    // The remainder varies the samples within a block and x / 1000 varies them along the row, so a
    // shifted block changes the mean. Columns 3000 to 3002 hold 3, 33 and 63, the mean 33 of block
    // 1000. The last block must be divided by its one sample, not by three, to give 8.
    for (std::size_t x = 0; x < 8200; ++x) bytes[data_at + x] = std::uint8_t(x % 3 * 30 + x / 1000);
    media::Elevation e;
    ASSERT_EQ(media::decode_elevation("wide.tif", bytes, e), "");
    EXPECT_EQ(e.step, 3);
    // Fatal, because the checks below index up to sample 2733.
    ASSERT_EQ(e.width, 2734);
    ASSERT_EQ(e.height, 1);
    EXPECT_FLOAT_EQ(e.samples[0], 30);     // 0, 30, 60
    EXPECT_FLOAT_EQ(e.samples[1000], 33);  // 3, 33, 63
    EXPECT_FLOAT_EQ(e.samples[2733], 8);   // 8199 alone
}

// A file on disk is read only where its directory points: a raster at the
// start of a file longer than anything read whole is still read, and a file
// too long to be an SRTM tile is told so by its length.
TEST(ReadElevation, ReadsOnlyWhatTheFileNeeds) {
    TempDir dir;
    // One MiB past the limit for files read whole, so reading this one whole cannot be how it
    // succeeds.
    const std::uintmax_t length = media::kMaxImageFileBytes + (1u << 20);
    const auto tiff = dir / "long.tif";
    testing_support::write_file(tiff, hand_tiff(40, 30, 16, SAMPLEFORMAT_UINT, 0, 0, 2400));
    const auto hgt = dir / "long.hgt";
    // Two bytes are enough, as only the length matters for this file.
    testing_support::write_file(hgt, {1, 2});
    std::error_code error;
    // Extends the file with zeros, which takes almost no disk space where sparse files are
    // supported. The error_code form does not throw, so a file system that refuses the length
    // skips the test rather than failing it.
    std::filesystem::resize_file(tiff, length, error);
    // Runs only after the first succeeded, since it would otherwise clear that error.
    if (!error) std::filesystem::resize_file(hgt, length, error);
    if (error) GTEST_SKIP() << "no sparse file of " << length << " bytes here: " << error.message();

    EXPECT_TRUE(media::is_elevation_file(tiff.string()));
    media::Elevation e;
    ASSERT_EQ(media::read_elevation(tiff.string(), e), "");
    EXPECT_EQ(e.width, 40);
    EXPECT_EQ(e.height, 30);
    EXPECT_EQ(e.samples[0], 0);
    EXPECT_EQ(media::read_elevation(hgt.string(), e),
              hgt.string() + ": not an SRTM tile (" + std::to_string(length) +
                  " bytes; a tile has 1201x1201 or 3601x3601 samples of 2 bytes)");
}

class ElevationRejects : public testing::TestWithParam<BadCase> {};

TEST_P(ElevationRejects, WithOneLineNamingTheFile) {
    TempDir dir;
    // The directory has to exist by now, as some cases write their TIFF into it. The file name
    // passed on below is only a name, used for recognition and in the message.
    const std::vector<std::uint8_t> bytes = GetParam().bytes(dir.path().string());
    media::Elevation e;
    const std::string error = media::decode_elevation(GetParam().file, bytes, e);
    // Searching backwards from position 0 can match only at the very start, so the result is 0
    // exactly when the error begins with the reason. An empty error, meaning the bytes were
    // accepted, fails here too.
    EXPECT_EQ(error.rfind(GetParam().reason, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, ElevationRejects, testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
