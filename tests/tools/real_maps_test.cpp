// Maps that fly: convert's default heights, its output range and crop, real
// elevation data (SRTM tiles, TIFF rasters) with painted colours, the
// warnings about ground above the flight ceiling, and flights over it all.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program/maps/bitmap.h"
#include "terrain/terrain.h"
#include "tests/support/bmp.h"
#include "tests/support/elevation_files.h"
#include "tests/support/png.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::lines_of;
using testing_support::Ran;
using testing_support::read_file;
using testing_support::TempDir;

// The height itself still counts as flyable: share_above_ceiling() compares with a strict >, so
// 125 is below the ceiling and 126 is above it.
constexpr int kCeilingHeight = 125;  // altitude 1000, the highest the plane flies, over 8

// Runs the maps tool with `cwd` as its working directory, so the relative file names in the tests
// stay inside their TempDir. The exit status is handed back unchecked, because several tests
// expect a failure.
Ran tool(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<std::string> argv{testing_support::maps_tool_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run(argv, cwd);
}

// Returns the map's pixels, one byte each, or an empty vector if the file does not load. Tests
// that index into the result should first check its size against 512 * 512.
std::vector<std::uint8_t> map_pixels(const fs::path& path) {
    bitmap_file record{};
    std::vector<std::uint8_t> pixels;
    // The pixels are copied out here because the buffer belongs to `record`, which is unloaded
    // before the function returns.
    if (Load_Bitmap_File(&record, path.c_str()))
        pixels.assign(record.buffer, record.buffer + record.bitmapinfoheader.biSizeImage);
    Unload_Bitmap_File(&record);
    return pixels;
}

// The share, from 0 to 1, of pixels higher than kCeilingHeight. An empty map gives 0.0 / 0.0, a
// NaN, and a NaN fails every EXPECT_LE or EXPECT_GT on it, so a map that did not load cannot pass
// as a low one.
double share_above_ceiling(const std::vector<std::uint8_t>& heights) {
    std::size_t above = 0;
    for (const auto h : heights) above += h > kCeilingHeight;
    return static_cast<double>(above) / static_cast<double>(heights.size());
}

// The 1024 x 1024 16-bit image of smooth hills a user might try first.
void write_hill_image(const fs::path& path) {
    std::vector<std::uint16_t> samples(1024 * 1024);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) {
            const double h = testing_support::hills_by_the_sea(x / 1024.0, y / 1024.0);
            // The clamp comes before the cast, since converting a double outside the 16-bit range
            // is undefined. A hill of 100 becomes 100 * 20 + 8000 = 10000.
            samples[std::size_t(y) * 1024 + std::size_t(x)] =
                static_cast<std::uint16_t>(std::clamp(h * 20 + 8000, 0.0, 65535.0));
        }
    // A failed ASSERT returns from this helper alone, not from the test that called it. The
    // failure is recorded, and the parameterised tests look for it with HasFatalFailure() once
    // their input is made.
    ASSERT_TRUE(testing_support::write_grey_png(path.string(), 1024, 1024, 16, samples));
}

// A 1201 x 1201 SRTM tile: the hills by the sea, in metres, with a void.
void write_srtm_tile(const fs::path& path) {
    std::vector<std::int16_t> samples(1201 * 1201);
    for (int y = 0; y < 1201; ++y)
        for (int x = 0; x < 1201; ++x) {
            // Dividing by 1200, not 1201, puts the last row and column at exactly 1.0, so the
            // samples span the hills from edge to edge.
            const double h = testing_support::hills_by_the_sea(x / 1200.0, y / 1200.0);
            // A disc of radius 40 around sample (420, 420), which is 0.35 of the way along both
            // axes. SrtmSeaIsWaterAtSeaLevelAndVoidsAreFilled looks up the same spot in the
            // finished map, so the two must move together.
            const bool void_cell = std::hypot(x - 420, y - 420) < 40;  // on the highest hill
            // -32768 is the SRTM mark for no data. Ground below zero is raised to 0, which makes
            // the sea one flat level.
            samples[std::size_t(y) * 1201 + std::size_t(x)] =
                void_cell ? std::int16_t{-32768} : static_cast<std::int16_t>(std::max(0.0, std::round(h)));
        }
    testing_support::write_hgt(path.string(), 1201, samples);
}

// A 32-bit float GeoTIFF of the same, 600 x 450, tiled, with a no-data value.
void write_float_geotiff(const fs::path& path) {
    testing_support::TiffLayout layout{600, 450, 32, SAMPLEFORMAT_IEEEFP, 1, 64, COMPRESSION_ADOBE_DEFLATE, "-9999"};
    std::vector<double> values;
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x)
            values.push_back(x < 10 && y < 10 ? -9999 : testing_support::hills_by_the_sea(x / 599.0, y / 449.0) * 1.3);
    // `values` must hold width * height samples in row order, as the two loops above push them.
    // The 10 x 10 corner of -9999 matches the layout's no-data text.
    ASSERT_TRUE(testing_support::write_tiff(path.string(), layout, values));
}

// A 1201 x 1201 SRTM tile of the hills on land that rises 1,900 m from its
// north-west corner to its south-east one: its opposite edges differ by
// 500 to 1,400 m.
void write_tilted_tile(const fs::path& path) {
    std::vector<std::int16_t> samples(1201 * 1201);
    for (int y = 0; y < 1201; ++y)
        for (int x = 0; x < 1201; ++x) {
            const double u = x / 1200.0, v = y / 1200.0;
            // The corner at u = v = 0 starts from 150 and the opposite one from 150 + 1400 + 500 =
            // 2050, before the hills are added. Left and right edges therefore differ by about
            // 1400 m, top and bottom by about 500 m, which is the wall that
            // ATiltedTileWrapsWithoutAWall looks for.
            const double h = 150 + 1400 * u + 500 * v + 0.4 * testing_support::hills_by_the_sea(u, v);
            samples[std::size_t(y) * 1201 + std::size_t(x)] = static_cast<std::int16_t>(std::round(h));
        }
    testing_support::write_hgt(path.string(), 1201, samples);
}

// Every sample is the same and none is void, so the tile has no relief to stretch. Callers use 300
// for level land and 0 for level sea.
void write_flat_tile(const fs::path& path, std::int16_t metres) {
    testing_support::write_hgt(path.string(), 1201, std::vector<std::int16_t>(1201 * 1201, metres));
}

// The float GeoTIFF's hills with voids as GDAL marks them in float data:
// the lowest float, tagged to float precision. One void lies over the sea
// at the west edge, one on the highest hill.
void write_float_voids(const fs::path& path) {
    // The tag's text and the samples written below are different numbers as doubles. They become
    // equal once both are rounded to float, so a reader that compares them as doubles would take
    // the voids for heights.
    testing_support::TiffLayout layout{600, 450, 32, SAMPLEFORMAT_IEEEFP, 1, 0, COMPRESSION_NONE, "-3.4028235e+38"};
    std::vector<double> values;
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x) {
            // The first part covers columns 0 to 29 of rows 101 to 299. The second is a disc
            // around (210, 157), about 0.35 of the way along both axes, the same hill that
            // write_srtm_tile() puts its void on.
            const bool void_cell = (x < 30 && y > 100 && y < 300) || std::hypot(x - 210, y - 157) < 25;
            values.push_back(void_cell ? -3.4028234663852886e+38
                                       : testing_support::hills_by_the_sea(x / 599.0, y / 449.0));
        }
    ASSERT_TRUE(testing_support::write_tiff(path.string(), layout, values));
}

// A picture of 300 x 200 pixels that all hold 128: an image input without any relief.
void write_uniform_png(const fs::path& path) {
    ASSERT_TRUE(
        testing_support::write_grey_png(path.string(), 300, 200, 8, std::vector<std::uint16_t>(300 * 200, 128)));
}

// How the autopilot's first 2,000 frames fly over a pair: the frames that
// are one colour (the view inside the terrain, or nothing but sky), told
// by the CRC-32 the trace gives of every picture.
struct FlightReport {
    // Counts the trace's lines after its header. Callers must check it, because an empty trace
    // would also report no one-colour frames.
    int frames = 0;
    int one_colour = 0;
};

// Flies 2000 headless frames over the pair in `dir` and counts those of a single colour. It never
// decodes the frames: it works out beforehand the checksum of each possible one-colour picture and
// looks up the trace's checksums among them. It leaves trace.txt and shot.png in `dir`;
// expect_land() reads the second.
FlightReport fly(const fs::path& dir, const std::string& height, const std::string& color) {
    std::set<std::string> one_colour;
    const std::vector<std::uint8_t> picture(64000, 0);
    // One flat picture for each value a byte can have. 64000 bytes is 320 x 200 at one byte a
    // pixel, and the size must equal that of the traced picture or no checksum would ever match.
    for (int v = 0; v < 256; ++v) {
        std::vector<std::uint8_t> flat(64000, static_cast<std::uint8_t>(v));
        char hex[9];
        // The comparison below is between strings, so this must give the trace's own form: eight
        // lower-case hex digits with leading zeros. The ninth char of `hex` holds the terminating
        // null.
        std::snprintf(hex, sizeof hex, "%08lx", crc32(0, flat.data(), static_cast<uInt>(flat.size())));
        one_colour.insert(hex);
    }
    const Ran r = testing_support::run({testing_support::flyover_binary(), "--headless", "--frames", "2000", "--trace",
                                        "trace.txt", "--screenshot", "600:shot.png", height, color},
                                       dir);
    EXPECT_EQ(r.status, 0) << r.output();
    FlightReport report;
    std::istringstream trace(read_file(dir / "trace.txt"));
    std::string line;
    // The header has to be skipped, or it would be counted as a frame and the total would be 2001.
    std::getline(trace, line);  // the header
    while (std::getline(trace, line)) {
        ++report.frames;
        // The checksum is taken from the last field of the line, after the final space. A new
        // field at the end of the trace's lines would make this count silently stay at zero.
        report.one_colour += one_colour.count(line.substr(line.rfind(' ') + 1)) > 0;
    }
    return report;
}

// Land in the picture: painted rows at the bottom, in more than one colour.
void expect_land(const fs::path& shot_path) {
    // Checks the shot that fly() takes at frame 600, so fly() must have run in the same folder
    // first.
    const auto shot = testing_support::read_indexed_png(shot_path);
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->indices.size(), 64000u);
    // Starts at pixel 150 * 320 = 48000, so the set covers rows 150 to 199, the lowest quarter of
    // the picture. Index 0 counts as sky in the check that follows.
    std::set<int> colours(shot->indices.begin() + 150 * 320, shot->indices.end());
    EXPECT_EQ(colours.count(0), 0u) << "sky at the bottom of the picture";
    EXPECT_GT(colours.size(), 8u) << "the ground is all one colour";
}

// One way to make a map pair, and what may be expected of it. `make` runs in a fresh folder; the
// name becomes part of the test's name, so it must be unique and consist of letters, digits and
// underscores.
struct FlightCase {
    std::string name;
    std::function<void(const fs::path& dir)> make;  // writes h.bmp and c.bmp
    // What the map and frame 600 show: land in many colours, one height
    // everywhere, or anything (a generated seed's course may be inside a
    // hill or looking over a ridge then).
    enum class Shows { land, flat, anything } shows = Shows::land;
};

// GoogleTest finds this overload by argument lookup and prints the name in its messages, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const FlightCase& c, std::ostream* os) { *os << c.name; }

// Converts into h.bmp and c.bmp; returns convert's summary.
std::string convert_in(const fs::path& dir, const std::vector<std::string>& args) {
    // The caller's options go between the command and the two output names, so `args` should hold
    // neither. A second call in the same folder replaces the first pair; read the first map before
    // converting again.
    std::vector<std::string> all = {"convert"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"h.bmp", "c.bmp"});
    const Ran r = tool(all, dir);
    // These checks are EXPECTs because ASSERT needs a function that returns void. After a failure
    // the summary is still returned and the caller goes on.
    EXPECT_EQ(r.status, 0) << r.output();
    // A warning is printed as a second line, so a count of one already rules it out. Use tool()
    // directly for a conversion that is meant to warn.
    EXPECT_EQ(lines_of(r.output()).size(), 1u) << "a flyable map gives its summary and no warning: " << r.output();
    EXPECT_EQ(r.output().find("warning"), std::string::npos) << r.output();
    return r.output();
}

// Each entry writes its own input and converts it with convert_in(), so the absence of warnings is
// checked as well. Entries without a third value expect Shows::land.
const FlightCase kConverted[] = {
    {"hill_image",
     [](const fs::path& dir) {
         write_hill_image(dir / "hills.png");
         convert_in(dir, {"--height", "hills.png", "--color", "hills.png"});
     }},
    {"srtm_tile",
     [](const fs::path& dir) {
         write_srtm_tile(dir / "N46E007.hgt");
         // The crop keeps columns and rows 100 to 1099, so the void around (420, 420) stays inside
         // it and still has to be filled.
         convert_in(dir, {"--height", "N46E007.hgt", "--color", "auto", "--crop", "100,100,1000,1000"});
     }},
    {"float_geotiff",
     [](const fs::path& dir) {
         write_float_geotiff(dir / "dem.tif");
         convert_in(dir, {"--height", "dem.tif", "--color", "auto"});
     }},
    {"float_voids_gdal_tag",
     [](const fs::path& dir) {
         write_float_voids(dir / "voids.tif");
         convert_in(dir, {"--height", "voids.tif", "--color", "auto"});
     }},
    {"tilted_tile",
     [](const fs::path& dir) {
         write_tilted_tile(dir / "N45E010.hgt");
         convert_in(dir, {"--height", "N45E010.hgt", "--color", "auto"});
     }},
    {"flat_hgt",
     [](const fs::path& dir) {
         write_flat_tile(dir / "N50E010.hgt", 300);
         convert_in(dir, {"--height", "N50E010.hgt", "--color", "auto"});
     },
     FlightCase::Shows::flat},
    {"uniform_png",
     [](const fs::path& dir) {
         write_uniform_png(dir / "grey.png");
         convert_in(dir, {"--height", "grey.png", "--color", "auto"});
     },
     FlightCase::Shows::flat},
};

// Gives 33 cases: the generated maps of seeds 0 to 24 and 1000, which is 26, followed by the seven
// of kConverted.
std::vector<FlightCase> flights() {
    std::vector<FlightCase> cases;
    std::vector<std::uint32_t> seeds;
    for (std::uint32_t seed = 0; seed <= 24; ++seed) seeds.push_back(seed);
    seeds.push_back(1000);
    for (const std::uint32_t seed : seeds)
        cases.push_back(
            {"seed_" + std::to_string(seed),
             [seed](const fs::path& dir) {
                 ASSERT_EQ(tool({"generate", "--seed", std::to_string(seed), "h.bmp", "c.bmp"}, dir).status, 0);
                 // Of 512 x 512 = 262144 pixels, 3% allows at most 7864 above the ceiling.
                 EXPECT_LE(share_above_ceiling(map_pixels(dir / "h.bmp")), 0.03);
             },
             FlightCase::Shows::anything});
    cases.insert(cases.end(), std::begin(kConverted), std::end(kConverted));
    return cases;
}

class FlyableMaps : public testing::TestWithParam<FlightCase> {};

// Makes a pair, has info accept it without a warning, then flies it. The order matters: each step
// reads files that the one before it left in `dir`.
TEST_P(FlyableMaps, TheAutopilotSeldomFliesInsideTheTerrain) {
    TempDir dir;
    GetParam().make(dir.path());
    // A failed ASSERT in the input writers or in `make` has only returned from there. Without this
    // check the test would go on with files that may not exist.
    if (HasFatalFailure()) return;
    const Ran info = tool({"info", "h.bmp", "c.bmp"}, dir.path());
    EXPECT_EQ(info.status, 0) << info.output();
    // One line for each of the two maps; a warning would add a third.
    EXPECT_EQ(lines_of(info.output()).size(), 2u) << info.output();
    const FlightReport report = fly(dir.path(), "h.bmp", "c.bmp");
    // This must come before the share below: with no frames traced, zero one-colour frames would
    // look like a perfect flight.
    ASSERT_EQ(report.frames, 2000);
    // Up to 5% of the flight may be inside a hill or show nothing but sky.
    EXPECT_LE(report.one_colour, 100) << report.one_colour << " of 2000 frames are one colour";
    // Shows::anything has no branch: generated seeds are held to the frame count and the
    // one-colour limit alone.
    if (GetParam().shows == FlightCase::Shows::flat) {
        const auto heights = map_pixels(dir / "h.bmp");
        EXPECT_EQ(std::set<std::uint8_t>(heights.begin(), heights.end()).size(), 1u) << "not flat";
    } else if (GetParam().shows == FlightCase::Shows::land) {
        expect_land(dir / "shot.png");
    }
}

INSTANTIATE_TEST_SUITE_P(Maps, FlyableMaps, testing::ValuesIn(flights()),
                         [](const auto& info) { return info.param.name; });

// A ramp of 8-bit heights 0 .. 255 along x, 512 x 512.
void write_ramp(const fs::path& path) {
    std::vector<std::uint16_t> samples(512 * 512);
    // The operators run from left to right: the column is i % 512, then it is halved. Each height
    // fills two neighbouring columns, for example 128 in columns 256 and 257, and so covers 1/256
    // of the map.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i % 512 / 2);
    ASSERT_TRUE(testing_support::write_grey_png(path.string(), 512, 512, 8, samples));
}

// Without --max-height, convert picks the top itself. On this ramp the share moves in steps of
// 1/256, about 0.39%, so the limits below admit six or seven of the 256 values: 2.3% or 2.7%.
TEST(ConvertHeights, ByDefaultAFewPercentStandAboveTheCeiling) {
    TempDir dir;
    write_ramp(dir / "ramp.png");
    convert_in(dir.path(), {"--height", "ramp.png", "--color", "ramp.png"});
    const auto heights = map_pixels(dir / "h.bmp");
    ASSERT_EQ(heights.size(), 512u * 512u);
    const double share = share_above_ceiling(heights);
    EXPECT_GT(share, 0.02);
    EXPECT_LE(share, 0.03);
    EXPECT_EQ(heights[0], 0);
    // The ramp keeps its shape: evenly spaced up to the top.
    EXPECT_NEAR(heights[256], heights[511] / 2.0, 1.0);
    EXPECT_GT(heights[511], kCeilingHeight);
}

// The input range 64:191 and the output range 20 to 147 are both 127 wide, so inside the range a
// height moves by exactly -44 and the expected values need no rounding. Inputs outside the range
// are held at its ends: 0 gives 20 and 255 gives 147.
TEST(ConvertHeights, SeaLevelAndMaxHeightSetTheOutputRange) {
    TempDir dir;
    write_ramp(dir / "ramp.png");
    const Ran r = tool({"convert", "--height", "ramp.png", "--color", "ramp.png", "--height-range", "64:191",
                        "--sea-level", "20", "--max-height", "147", "h.bmp", "c.bmp"},
                       dir.path());
    ASSERT_EQ(r.status, 0) << r.output();
    const auto heights = map_pixels(dir / "h.bmp");
    ASSERT_EQ(heights.size(), 512u * 512u);
    // Looks up an input value in the output. The ramp is already 512 wide, so its columns are not
    // moved and value v is still found at column 2 v.
    const auto at = [&](int value) { return heights[static_cast<std::size_t>(value * 2)]; };  // row 0, x = 2 v
    EXPECT_EQ(at(0), 20);
    EXPECT_EQ(at(64), 20);
    EXPECT_EQ(at(128), 84);  // 20 + (128 - 64) * 127 / 127
    EXPECT_EQ(at(191), 147);
    EXPECT_EQ(at(255), 147);
}

// With a top of 255 the ramp keeps its values, and 126 to 255 lie above the ceiling: 130 of 256,
// which is the 50.8% in both messages.
TEST(ConvertHeights, TooHighAMapIsWarnedAboutByConvertAndInfo) {
    TempDir dir;
    write_ramp(dir / "ramp.png");
    const Ran r =
        tool({"convert", "--height", "ramp.png", "--color", "ramp.png", "--max-height", "255", "h.bmp", "c.bmp"},
             dir.path());
    EXPECT_EQ(r.status, 0) << r.output();
    // The summary comes first and the warning second. A map that is too high is still written and
    // the exit status stays 0.
    ASSERT_EQ(lines_of(r.output()).size(), 2u) << r.output();
    EXPECT_EQ(lines_of(r.output())[1],
              "flyover-maps: h.bmp: warning: 50.8% of the height map stands above the flight ceiling (height 125, "
              "altitude 1000); expect about 47% of an autopilot flight inside the terrain (convert with a lower "
              "--max-height)");
    const Ran info = tool({"info", "h.bmp", "c.bmp"}, dir.path());
    EXPECT_EQ(info.status, 0) << info.output();
    // The warning follows the line of the map it is about, so c.bmp comes third.
    ASSERT_EQ(lines_of(info.output()).size(), 3u) << info.output();
    EXPECT_EQ(lines_of(info.output())[0],
              "h.bmp: usable map, 512x512, 8 bits per pixel, 256 palette colours, height map: 50.8% of "
              "it above the flight ceiling (height 125)");
    // rfind() with position 0 can match at the start alone, so this tests for a prefix.
    EXPECT_EQ(lines_of(info.output())[1].rfind("h.bmp: warning: 50.8% of the height map stands above", 0), 0u)
        << info.output();
    EXPECT_EQ(lines_of(info.output())[2], "c.bmp: usable map, 512x512, 8 bits per pixel, 256 palette colours");
}

TEST(ConvertElevation, SrtmSeaIsWaterAtSeaLevelAndVoidsAreFilled) {
    TempDir dir;
    write_srtm_tile(dir / "N46E007.hgt");
    // A sea level of 3 instead of the default 0 shows that the sea follows the option: a pixel
    // that merely stayed zero would fail.
    convert_in(dir.path(), {"--height", "N46E007.hgt", "--color", "auto", "--sea-level", "3"});
    const auto heights = map_pixels(dir / "h.bmp"), colors = map_pixels(dir / "c.bmp");
    ASSERT_EQ(heights.size(), 512u * 512u);
    ASSERT_EQ(colors.size(), 512u * 512u);
    bitmap_file record{};
    ASSERT_TRUE(Load_Bitmap_File(&record, (dir / "c.bmp").c_str()));
    // The pixel is an index into the palette, so the blue check has to go through the colour map's
    // own palette. The entry is copied because the record is unloaded on the next line.
    const PALETTEENTRY sea_colour = record.palette[colors[256 * 512 + 2]];
    Unload_Bitmap_File(&record);
    // The west edge lies under the sea: flat at the sea level, painted blue.
    EXPECT_EQ(heights[256 * 512 + 2], 3);
    EXPECT_GT(sea_colour.peBlue, sea_colour.peRed);
    // The void on the highest hill is filled up to the hill's height.
    const int void_at = 179 * 512 + 179;  // (420, 420) of 1201 on 512
    // Column 100 of the same row is about column 234 of the tile, well outside the void, which
    // spans columns 381 to 459. A void left at zero or at sea level would be lower than this
    // slope.
    EXPECT_GT(heights[void_at], heights[179 * 512 + 100]);
    EXPECT_GT(heights[void_at], 100);

    // info tells the tile for what it is, and how to fly it.
    const Ran info = tool({"info", "N46E007.hgt"}, dir.path());
    // info exits with 1 for a file that cannot be flown as it is, even though convert can read it.
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.output().rfind("N46E007.hgt: not usable: elevation data (1201x1201, 0 to ", 0), 0u) << info.output();
    EXPECT_NE(info.output().find("% no data), not a map; make a map of it with: flyover-maps convert N46E007.hgt "
                                 "(writes N46E007-height.bmp and N46E007-color.bmp here)\n"),
              std::string::npos)
        << info.output();
}

// A TIFF that is no elevation raster: info says why, in convert's words.
TEST(ConvertElevation, InfoOnATiffSaysWhyAsConvertDoes) {
    TempDir dir;
    // The last value is the samples per pixel, which is why 16 * 16 * 3 values are written. The
    // data itself is sound, so the refusal must come from the sample count.
    testing_support::TiffLayout layout{16, 16, 8, SAMPLEFORMAT_UINT, 3};
    ASSERT_TRUE(testing_support::write_tiff((dir / "rgb.tif").string(), layout, std::vector<double>(16 * 16 * 3, 7)));
    const Ran convert = tool({"convert", "--height", "rgb.tif", "--color", "auto", "h.bmp", "c.bmp"}, dir.path());
    ASSERT_EQ(convert.status, 1);
    // The shared text is compared in full in both outputs, so a change of wording in one command
    // and not the other fails here.
    const std::string why = "rgb.tif: not a readable elevation raster (3 samples a pixel; an elevation raster has 1)";
    EXPECT_EQ(convert.output(), "flyover-maps: " + why + "\n");
    const Ran info = tool({"info", "rgb.tif"}, dir.path());
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.output(),
              "rgb.tif: not usable: not a readable elevation raster (3 samples a pixel; an elevation "
              "raster has 1)\n");
}

// info's share of no data reads as a share at both ends of the scale.
TEST(InfoElevation, SaysTheShareOfNoDataInPercent) {
    // One void of 2000 is 0.05% and would round to 0.1% or to nothing; 1999 are 99.95% and could
    // read as 100%. Both ends therefore have a wording of their own, while 10 and 1994 give plain
    // shares.
    const struct {
        int voids;  // of 2000 samples
        const char* share;
    } cases[] = {{0, "0%"}, {1, "under 0.1%"}, {10, "0.5%"}, {1994, "99.7%"}, {1999, "over 99.9%"}};
    TempDir dir;
    // 40 x 50 is the 2000 samples that the counts above refer to.
    const testing_support::TiffLayout layout{40, 50, 32, SAMPLEFORMAT_IEEEFP, 1, 0, COMPRESSION_NONE, "-9999"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share);
        // At least one 10 survives in each case, so the range reads "10 to 10"; a -9999 counted as
        // a height would show up there.
        std::vector<double> values(2000, 10);
        for (int i = 0; i < c.voids; ++i) values[std::size_t(i)] = -9999;
        ASSERT_TRUE(testing_support::write_tiff((dir / "dem.tif").string(), layout, values));
        const Ran info = tool({"info", "dem.tif"}, dir.path());
        EXPECT_EQ(info.status, 1);
        EXPECT_EQ(info.output().rfind(std::string("dem.tif: not usable: elevation data (40x50, 10 to 10, ") + c.share +
                                          " no data), not a map;",
                                      0),
                  0u)
            << info.output();
    }
}

TEST(ConvertElevation, CropPicksThePartToFly) {
    TempDir dir;
    // Heights rise along x as 0 .. 299.
    testing_support::TiffLayout layout{300, 40, 16, SAMPLEFORMAT_UINT};
    std::vector<double> values;
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x) values.push_back(x);
    ASSERT_TRUE(testing_support::write_tiff((dir / "ramp.tif").string(), layout, values));
    // The fixed --height-range ties the result to the whole ramp: had the range come from the
    // cropped part, its left edge would be 0. --edges keep leaves the two ends of the ramp as they
    // are.
    const Ran r = tool({"convert", "--height", "ramp.tif", "--color", "auto", "--crop", "200,10,100,20",
                        "--height-range", "0:299", "--max-height", "255", "--edges", "keep", "h.bmp", "c.bmp"},
                       dir.path());
    ASSERT_EQ(r.status, 0) << r.output();
    const auto heights = map_pixels(dir / "h.bmp");
    ASSERT_EQ(heights.size(), 512u * 512u);
    // Column 200 is the first of the crop: 200 * 255 / 299 is 170 in whole numbers. The tolerance
    // of 2 leaves room for stretching 100 columns to 512.
    EXPECT_NEAR(heights[0], 200 * 255 / 299, 2);
    EXPECT_EQ(heights[511], 255);
}

// A height v becomes v * max / 255, rounded. With 130 the values from 247 up pass 125, nine of 256
// or 3.5%, and info stays silent; with 131 those from 245 up do, eleven or 4.3%, and it warns.
TEST(ConvertHeights, InfoWarnsFromTheShareThatSpoilsAFlight) {
    TempDir dir;
    write_ramp(dir / "ramp.png");
    // The ramp's top 9 or 11 of its 256 values end up above the ceiling.
    for (const auto& [max, warns] : {std::pair{"130", false}, std::pair{"131", true}}) {
        SCOPED_TRACE(std::string("--max-height ") + max);
        const Ran r = tool(
            {"convert", "--height", "ramp.png", "--color", "auto", "--max-height", max, "h.bmp", "c.bmp"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.output();
        const Ran info = tool({"info", "h.bmp"}, dir.path());
        ASSERT_EQ(lines_of(info.output()).size(), warns ? 2u : 1u) << info.output();
        if (warns) {
            EXPECT_EQ(lines_of(info.output())[1],
                      "h.bmp: warning: 4.3% of the height map stands above the flight ceiling (height 125, altitude "
                      "1000); expect about 5% of an autopilot flight inside the terrain (convert with a lower "
                      "--max-height)");
        }
    }
}

// An input without relief and what must become of it. `make` is a plain function pointer, so the
// lambdas in kFlat cannot capture anything. `args` leaves out --color and the output names, which
// the test and convert_in() add.
struct FlatCase {
    const char* name;
    void (*make)(const fs::path& dir);
    std::vector<std::string> args;
    int height;  // everywhere
    bool sea;    // painted as water
};

void PrintTo(const FlatCase& c, std::ostream* os) { *os << c.name; }

// The value 700 is above zero, so these rasters count as land, not water.
void write_constant_tiff(const fs::path& path, int width, int height) {
    ASSERT_TRUE(testing_support::write_tiff(path.string(), {width, height, 16, SAMPLEFORMAT_UINT},
                                            std::vector<double>(std::size_t(width) * std::size_t(height), 700)));
}

// Flat input has no spread to scale, and the expected height is the sea level option, 0 by
// default. "hgt" and "hgt_at_sea" end at the same height 0 and differ in their paint alone, so
// `sea` is what tells 300 m of level land from real sea.
const FlatCase kFlat[] = {
    {"hgt", [](const fs::path& d) { write_flat_tile(d / "in.hgt", 300); }, {"--height", "in.hgt"}, 0, false},
    {"hgt_sea_level",
     [](const fs::path& d) { write_flat_tile(d / "in.hgt", 300); },
     {"--height", "in.hgt", "--sea-level", "20"},
     20,
     false},
    {"hgt_at_sea", [](const fs::path& d) { write_flat_tile(d / "in.hgt", 0); }, {"--height", "in.hgt"}, 0, true},
    {"uniform_png", [](const fs::path& d) { write_uniform_png(d / "in.png"); }, {"--height", "in.png"}, 0, false},
    {"constant_tiff",
     [](const fs::path& d) { write_constant_tiff(d / "in.tif", 90, 70); },
     {"--height", "in.tif"},
     0,
     false},
    {"one_pixel_tiff",
     [](const fs::path& d) { write_constant_tiff(d / "in.tif", 1, 1); },
     {"--height", "in.tif"},
     0,
     false},
    {"one_pixel_crop",
     [](const fs::path& d) { write_ramp(d / "in.png"); },
     {"--height", "in.png", "--crop", "300,7,1,1"},
     0,
     false},
};

class ConvertFlat : public testing::TestWithParam<FlatCase> {};

// Converts one flat input and checks three things: the summary says it is flat, the map has a
// single height, and the colours are water throughout or not at all.
TEST_P(ConvertFlat, InputsStayFlat) {
    TempDir dir;
    GetParam().make(dir.path());
    if (HasFatalFailure()) return;
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--color", "auto"});
    const std::string said = convert_in(dir.path(), args);
    EXPECT_NE(said.find("; flat ("), std::string::npos) << said;
    const auto heights = map_pixels(dir / "h.bmp"), colors = map_pixels(dir / "c.bmp");
    ASSERT_EQ(heights.size(), 512u * 512u);
    // Comparing sets checks the height and the flatness at once; the set would be empty for a map
    // that did not load.
    EXPECT_EQ(std::set<std::uint8_t>(heights.begin(), heights.end()),
              std::set<std::uint8_t>{std::uint8_t(GetParam().height)});
    const terrain::Ramp& water = terrain::ramp("water");
    // The ramp's colours are the palette indices from `first` up to, but not including, `first +
    // count`.
    const auto is_water = [&](std::uint8_t c) { return c >= water.first && c < water.first + water.count; };
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(colors.begin(), colors.end(), is_water)),
              GetParam().sea ? colors.size() : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertFlat, testing::ValuesIn(kFlat),
                         [](const auto& info) { return std::string(info.param.name); });

struct Steps {
    int wrap = 0, interior = 0;  // the largest height step across the edge and inside
};

// Between columns 511 and 0 (rows with `vertical`) and between neighbours.
Steps steps(const std::vector<std::uint8_t>& h, bool vertical) {
    // `along` runs across the edge being tested and `across` picks the line. With `vertical` set,
    // `along` is the row. The map must hold 512 * 512 pixels, as nothing here checks the bounds.
    const auto at = [&](int along, int across) {
        return int{vertical ? h[std::size_t(along) * 512 + std::size_t(across)]
                            : h[std::size_t(across) * 512 + std::size_t(along)]};
    };
    Steps s;
    for (int across = 0; across < 512; ++across) {
        s.wrap = std::max(s.wrap, std::abs(at(511, across) - at(0, across)));
        // Stops at 510 because the step from 511 back to 0 is the wrap, which is measured
        // separately above.
        for (int along = 0; along < 511; ++along)
            s.interior = std::max(s.interior, std::abs(at(along + 1, across) - at(along, across)));
    }
    return s;
}

TEST(ConvertElevation, ATiltedTileWrapsWithoutAWall) {
    TempDir dir;
    write_tilted_tile(dir / "N45E010.hgt");
    const std::string said = convert_in(dir.path(), {"--height", "N45E010.hgt", "--color", "auto"});
    EXPECT_NE(said.find(", edges made to meet;"), std::string::npos) << said;
    const auto seamless = map_pixels(dir / "h.bmp");
    ASSERT_EQ(seamless.size(), 512u * 512u);
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "top to bottom" : "left to right");
        const Steps s = steps(seamless, vertical);
        // The seam may be no steeper than the steepest step inside the map, so it cannot be seen
        // as a wall. The limit comes from the map itself and needs no fixed number.
        EXPECT_LE(s.wrap, s.interior);
        // Without this, a map flattened to one height would pass the check above with 0 <= 0.
        EXPECT_GT(s.interior, 1) << "the relief is kept";
    }

    // --edges keep leaves the wall.
    const std::string kept = convert_in(dir.path(), {"--height", "N45E010.hgt", "--color", "auto", "--edges", "keep"});
    EXPECT_EQ(kept.find("edges made to meet"), std::string::npos) << kept;
    // Measured from left to right, where the land rises by 1400 m and the wall is highest.
    const Steps s = steps(map_pixels(dir / "h.bmp"), false);
    EXPECT_GT(s.wrap, 10 * s.interior);
}

TEST(ConvertElevation, ASummarySaysWhatWasDone) {
    TempDir dir;
    write_srtm_tile(dir / "N46E007.hgt");
    const std::string said =
        convert_in(dir.path(), {"--height", "N46E007.hgt", "--color", "auto", "--crop", "100,100,1000,1000"});
    // The text is checked in pieces, leaving out the top height, the share above the ceiling and
    // the number of filled cells, which depend on the hills and the scaling.
    EXPECT_EQ(
        said.rfind("flyover-maps: N46E007.hgt: SRTM tile 1201x1201, cropped to 1000x1000 at 100,100, stretched to "
                   "512x512, edges made to meet; heights 0 to ",
                   0),
        0u)
        << said;
    EXPECT_NE(said.find(" (sea at or below 0); "), std::string::npos) << said;
    EXPECT_NE(said.find("% above the flight ceiling; voids filled: "), std::string::npos) << said;
    EXPECT_NE(said.find(" cells as land, 0 as sea\n"), std::string::npos) << said;

    write_ramp(dir / "ramp.png");
    // The ramp is already 512 x 512, so the summary mentions no stretching. Its 3.5% is nine of
    // the 256 heights, those from 247 up.
    EXPECT_EQ(convert_in(dir.path(), {"--height", "ramp.png", "--color", "auto", "--max-height", "130"}),
              "flyover-maps: ramp.png: image 512x512; heights 0 to 255 become 0 to 130 (sea at or below "
              "0); 3.5% above the flight ceiling\n");
}

TEST(ConvertElevation, AnSrtmTileIsKnownByItsSizeThroughAPipe) {
    TempDir dir;
    write_srtm_tile(dir / "N46E007.hgt");
    convert_in(dir.path(), {"--height", "N46E007.hgt", "--color", "auto"});
    const std::string by_name = read_file(dir / "h.bmp");
    // Removed so that the comparison at the end cannot pass on the file left by the first
    // conversion.
    fs::remove(dir / "h.bmp");
    // Bash is named because plain sh need not know <( ). The tool then sees a pipe whose name has
    // no .hgt ending and whose size is unknown until it is read; 1201 x 1201 samples of two bytes
    // make 2,884,802 bytes.
    const Ran r = testing_support::run({"/bin/bash", "-c",
                                        "exec '" + testing_support::maps_tool_binary() +
                                            "' convert --height <(cat N46E007.hgt) --color auto h.bmp c.bmp"},
                                       dir.path());
    ASSERT_EQ(r.status, 0) << r.output();
    EXPECT_NE(r.output().find(": SRTM tile 1201x1201"), std::string::npos) << r.output();
    EXPECT_EQ(read_file(dir / "h.bmp"), by_name);
}

TEST(ConvertElevation, VoidsAtACoastAreTheSea) {
    TempDir dir;
    write_float_voids(dir / "voids.tif");
    // With --edges keep the heights near the border are not altered to meet the opposite side, so
    // the pixel checked at the west edge shows what the void fill did.
    const std::string said = convert_in(dir.path(), {"--height", "voids.tif", "--color", "auto", "--edges", "keep"});
    EXPECT_NE(said.find("; voids filled: "), std::string::npos) << said;
    const auto heights = map_pixels(dir / "h.bmp");
    ASSERT_EQ(heights.size(), 512u * 512u);
    // (10, 171) of 512 is (12, 150) of 600 x 450, in the void over the sea.
    EXPECT_EQ(heights[171 * 512 + 10], 0);
    // The void on the highest hill is filled up to the hill's height.
    EXPECT_GT(heights[134 * 512 + 179], 100);
    // The same input with --voids land: the void over the sea must now be counted as land too,
    // leaving no sea cells.
    const std::string as_land =
        convert_in(dir.path(), {"--height", "voids.tif", "--color", "auto", "--edges", "keep", "--voids", "land"});
    EXPECT_NE(as_land.find(" as land, 0 as sea\n"), std::string::npos) << as_land;

    // info counts them as no data, not as heights.
    const Ran info = tool({"info", "voids.tif"}, dir.path());
    // The lowest float would appear as -3.4e+38 in the range if a void were taken for a height.
    EXPECT_EQ(info.output().find("-3.4"), std::string::npos) << info.output();
    // The leading space matters: without it a share such as 10% would match as well.
    EXPECT_EQ(info.output().find(" 0% no data"), std::string::npos) << info.output();
}

// The hills in a float raster of 200 x 150, with samples replaced.
void write_hills_tiff(const fs::path& path, const std::vector<std::pair<std::size_t, double>>& replaced = {}) {
    const testing_support::TiffLayout layout{200, 150, 32, SAMPLEFORMAT_IEEEFP};
    std::vector<double> values;
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x)
            values.push_back(testing_support::hills_by_the_sea(x / 199.0, y / 149.0));
    // `at` is row * 200 + column, and must be below 200 * 150 = 30000.
    for (const auto& [at, value] : replaced) values[at] = value;
    ASSERT_TRUE(testing_support::write_tiff(path.string(), layout, values));
}

// One sample of 3e38 would stretch the range so that every other height
// became the sea: it is taken for no data, filled, and said.
TEST(ConvertElevation, ALoneOutlierIsTakenForNoData) {
    TempDir dir;
    write_hills_tiff(dir / "hills.tif");
    // The run without the outlier comes first and serves as the reference. Its pixels are read
    // before the second conversion writes over h.bmp.
    const std::string plain = convert_in(dir.path(), {"--height", "hills.tif", "--color", "auto"});
    const auto hills = map_pixels(dir / "h.bmp");
    // The rows are 200 wide, so index 150 * 100 + 77 = 15077 is row 75, column 77. The value 3e38
    // still fits in a float, whose limit is about 3.4e38, so it is a finite number and not an
    // infinity.
    write_hills_tiff(dir / "spike.tif", {{150 * 100 + 77, 3e38}});
    const std::string said = convert_in(dir.path(), {"--height", "spike.tif", "--color", "auto"});
    EXPECT_NE(said.find("; 1 outlier (3e+38) taken for no data; voids filled: 1 cells as land, 0 as sea\n"),
              std::string::npos)
        << said;
    // The same heights as without it, near the filled cell too.
    const auto range = [](const std::string& summary) {
        // Cuts out the part from "; heights" up to " (sea at", the input and output ranges. The
        // rest of the two summaries differs by file name and by the note on the outlier.
        const auto from = summary.find("; heights");
        return summary.substr(from, summary.find(" (sea at") - from);
    };
    EXPECT_EQ(range(said), range(plain));
    const auto heights = map_pixels(dir / "h.bmp");
    ASSERT_EQ(heights.size(), hills.size());
    // ASSERT stops at the first pixel that is off, where EXPECT could report up to 262144 of them.
    // The tolerance covers the filled cell, whose height is an estimate from its surroundings.
    for (std::size_t i = 0; i < heights.size(); ++i) ASSERT_NEAR(heights[i], hills[i], 2) << "at " << i;
}

// What the elevation fuzzer found (NaNs, samples near -3.4e38, a no-data
// value of -0): voids filled without overflowing, into a map with relief.
TEST(ConvertElevation, SamplesNearAFloatsLimitsMakeAMapWithRelief) {
    TempDir dir;
    // The macro is a string literal that the compiler joins with the file name after it. Working
    // on a copy named in.tif keeps the command lines short and the stored sample untouched.
    fs::copy_file(FLYOVER_ELEVATION_REGRESSIONS "/tiff-float-extremes-overflow-the-void-fill.tif", dir / "in.tif");
    for (const char* edges : {"seamless", "keep"}) {
        SCOPED_TRACE(edges);
        const std::string said = convert_in(dir.path(), {"--height", "in.tif", "--color", "auto", "--edges", edges});
        EXPECT_NE(said.find("; voids filled: 40 cells as land"), std::string::npos) << said;
        const auto heights = map_pixels(dir / "h.bmp");
        EXPECT_GT(std::set<std::uint8_t>(heights.begin(), heights.end()).size(), 1u);
    }
}

// A conversion that must fail. `text` is the start of the message after "flyover-maps: ", so it
// may leave off a tail that is not worth fixing. The status tells bad options (2) from input that
// cannot be used (1).
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    const char* text;
    int status = 1;  // 2 for a bad command line
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// The cases name the inputs that the test writes: ramp.png is 512 x 512, short.hgt has 6 bytes and
// void.hgt holds nothing but voids. For example, a crop from 500 that is 20 wide ends at 520, past
// the 512 columns, and that needs the file to be read, hence status 1.
const ErrorCase kErrors[] = {
    {"crop_format",
     {"--height", "ramp.png", "--color", "auto", "--crop", "1,2,3"},
     "--crop 1,2,3: expected X,Y,W,H",
     2},
    {"crop_empty",
     {"--height", "ramp.png", "--color", "auto", "--crop", "0,0,0,5"},
     "--crop 0,0,0,5: expected X,Y,W,H",
     2},
    {"crop_outside",
     {"--height", "ramp.png", "--color", "auto", "--crop", "500,0,20,20"},
     "--crop 500,0,20,20: reaches outside ramp.png (512x512)"},
    {"max_height_range",
     {"--height", "ramp.png", "--color", "auto", "--max-height", "256"},
     "--max-height 256: expected a map height from 0 to 255",
     2},
    {"max_below_sea",
     {"--height", "ramp.png", "--color", "auto", "--sea-level", "40", "--max-height", "40"},
     "--max-height 40: must be above the sea level (40)",
     2},
    {"sea_level_format",
     {"--height", "ramp.png", "--color", "auto", "--sea-level", "low"},
     "--sea-level low: expected a map height from 0 to 255",
     2},
    {"hgt_size", {"--height", "short.hgt", "--color", "auto"}, "short.hgt: not an SRTM tile (6 bytes;"},
    {"all_void", {"--height", "void.hgt", "--color", "auto"}, "void.hgt: no elevation data"},
    {"crop_void",
     {"--height", "void.hgt", "--color", "auto", "--crop", "0,0,5,5"},
     "void.hgt: no elevation data in the --crop area"},
    // Heights with relief that would all become one: no map of them.
    {"range_misses_the_data",
     {"--height", "ramp.png", "--color", "auto", "--height-range", "1000:2000"},
     "ramp.png: the input's heights, 0 to 255, all become map height 0; no map written"},
};

class ConvertRejects : public testing::TestWithParam<ErrorCase> {};

TEST_P(ConvertRejects, WithOneLineAndNoFilesLeft) {
    TempDir dir;
    // The three inputs are written for each case, whichever of them it uses, so the table needs no
    // function to make them.
    write_ramp(dir / "ramp.png");
    testing_support::write_file(dir / "short.hgt", {1, 2, 3, 4, 5, 6});
    testing_support::write_hgt((dir / "void.hgt").string(), 1201, std::vector<std::int16_t>(1201 * 1201, -32768));
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    args.insert(args.end(), {"h.bmp", "c.bmp"});
    const Ran r = tool(args, dir.path());
    EXPECT_EQ(r.status, GetParam().status) << r.output();
    // Exactly one line: neither a summary nor a usage text may follow the error.
    ASSERT_EQ(lines_of(r.output()).size(), 1u) << r.output();
    EXPECT_EQ(lines_of(r.output())[0].rfind(std::string("flyover-maps: ") + GetParam().text, 0), 0u) << r.output();
    // A refused conversion must not leave half a pair: neither output may exist, whatever stage
    // the error came from.
    EXPECT_FALSE(fs::exists(dir / "h.bmp"));
    EXPECT_FALSE(fs::exists(dir / "c.bmp"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertRejects, testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
