/*
 * Runs the flyover-maps tool as a child process and judges it by its exit status, its output and
 * the files it leaves. Tests that need maps make a Generated pair in a temporary folder, run a
 * command on it, then read the results back through the program's own loader or the test PNG
 * reader and compare them with terrain::generate, Render_View or the pair itself. The expected
 * status is 0 for success, 1 for a file that cannot be used or written, and 2 for a mistake in the
 * command line. The last test calls media's BMP encoder directly, without the tool.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "program/maps/bitmap.h"
#include "media/bmp.h"
#include "media/png.h"
#include "program/render/render.h"
#include "program/render_wide/wide.h"
#include "terrain/terrain.h"
#include "tests/support/bmp.h"
#include "tests/support/jpeg.h"
#include "tests/support/png.h"
#include "tests/support/process.h"

namespace {

using testing_support::lines_of;
using testing_support::Ran;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Relative names in `args` resolve against `cwd`, the child's working folder, so tests that write
// files by bare name pass a temporary folder.
Ran tool(const std::vector<std::string>& args, const std::filesystem::path& cwd = std::filesystem::current_path()) {
    std::vector<std::string> argv{testing_support::maps_tool_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run(argv, cwd);
}

// A record loaded through the program's own loader, released at scope end.
struct Loaded {
    // Zeroed first, because the destructor unloads the record whether or not the load succeeded.
    bitmap_file record{};
    int ok = 0;
    explicit Loaded(const std::filesystem::path& path) { ok = Load_Bitmap_File(&record, path.c_str()); }
    ~Loaded() { Unload_Bitmap_File(&record); }
    // Returns a copy, which may outlive the record. Call it only when `ok` is set, since it reads
    // through the record's buffer and size.
    std::vector<std::uint8_t> pixels() const {
        return {record.buffer, record.buffer + record.bitmapinfoheader.biSizeImage};
    }
};

// One error line naming the culprit, and nothing else.
void expect_one_error_line(const Ran& r, int status, const std::string& text) {
    EXPECT_EQ(r.status, status) << r.output();
    // Fatal because the next check indexes the first line; it leaves only this helper, and the
    // calling test goes on.
    ASSERT_EQ(lines_of(r.output()).size(), 1u) << r.output();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(lines_of(r.output())[0].rfind("flyover-maps: ", 0), 0u) << r.output();
    EXPECT_NE(r.output().find(text), std::string::npos) << r.output();
}

// A generated pair, made once per test that needs it.
struct Generated {
    // Declared first because the paths below are built from it.
    TempDir dir;
    std::filesystem::path height = dir / "height.bmp";
    std::filesystem::path color = dir / "color.bmp";
    Generated() {
        const Ran r = tool({"generate", height.string(), color.string()});
        // Not fatal, as ASSERT macros cannot be used in a constructor: a failure is recorded and
        // the test still goes on.
        EXPECT_EQ(r.status, 0) << r.output();
        EXPECT_EQ(r.output(), "");
    }
};

TEST(MapsToolGenerate, WritesAStandardBmpPairOfTheDefaultTerrain) {
    Generated g;
    for (const auto& path : {g.height, g.color}) {
        const std::string bytes = read_file(path);
        // 1078 bytes come before the pixels: a 14-byte file header, a 40-byte info header and 256
        // palette entries of 4 bytes. The other 262144 are 512 x 512 pixels of one byte. Fatal,
        // since the copies below read inside the headers.
        ASSERT_EQ(bytes.size(), 1078u + 262144u) << path;
        EXPECT_EQ(bytes.substr(0, 2), "BM");
        std::uint32_t off_bits = 0;
        std::int32_t height = 0;
        // The header fields sit at offsets 10 and 22, which need not be aligned for a 32-bit read,
        // so they are copied out; a positive height is how a BMP marks bottom-up rows.
        std::memcpy(&off_bits, bytes.data() + 10, 4);
        std::memcpy(&height, bytes.data() + 22, 4);
        EXPECT_EQ(off_bits, 1078u);
        EXPECT_EQ(height, 512) << "rows are stored bottom-up";
    }
    // No --seed was given, so the tool must have used kDefaultSeed; the terrain made here in the
    // test's own process is the reference for pixels and palette.
    const terrain::Maps maps = terrain::generate(terrain::kDefaultSeed);
    const Loaded height(g.height), color(g.color);
    ASSERT_TRUE(height.ok && color.ok);
    EXPECT_EQ(height.pixels(), maps.heights);
    EXPECT_EQ(color.pixels(), maps.colors);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(height.record.palette[i].peRed, i) << "height maps have a grey palette";
        EXPECT_EQ(color.record.palette[i].peRed, maps.palette[i].red);
        EXPECT_EQ(color.record.palette[i].peGreen, maps.palette[i].green);
        EXPECT_EQ(color.record.palette[i].peBlue, maps.palette[i].blue);
    }
}

TEST(MapsToolGenerate, SeedSelectsTheTerrain) {
    Generated g;
    TempDir dir;
    // Seed 5 must change both maps, while 0x17, given in hex, must give the same pair as no seed
    // at all.
    ASSERT_EQ(tool({"generate", "--seed", "5", (dir / "h5.bmp").string(), (dir / "c5.bmp").string()}).status, 0);
    ASSERT_EQ(tool({"generate", "--seed", "0x17", (dir / "hx.bmp").string(), (dir / "cx.bmp").string()}).status, 0);
    EXPECT_NE(read_file(dir / "h5.bmp"), read_file(g.height));
    EXPECT_NE(read_file(dir / "c5.bmp"), read_file(g.color));
    // Guards the premise: with another default seed the comparisons below would fail for a reason
    // that has nothing to do with reading hex.
    ASSERT_EQ(terrain::kDefaultSeed, 0x17u);
    EXPECT_EQ(read_file(dir / "hx.bmp"), read_file(g.height));
    EXPECT_EQ(read_file(dir / "cx.bmp"), read_file(g.color));
}

TEST(MapsToolInfo, AcceptsGeneratedFiles) {
    Generated g;
    const Ran r = tool({"info", g.height.string(), g.color.string()});
    EXPECT_EQ(r.status, 0) << r.output();
    // The whole output is compared, one line per file in argument order. The 2.4% is a property of
    // the default terrain, so a change to the generator can change it; the colour map's line has
    // no such part.
    EXPECT_EQ(r.output(), g.height.string() +
                              ": usable map, 512x512, 8 bits per pixel, 256 palette colours, height map: 2.4% of it "
                              "above the flight ceiling (height 125)\n" +
                              g.color.string() + ": usable map, 512x512, 8 bits per pixel, 256 palette colours\n");
}

// Runs info on one unusable file per parameter: the parameter's bytes go to disk, and its reason
// is looked for in the output.
class MapsToolInfoRejects : public testing::TestWithParam<testing_support::UnusableMap> {};

// The header's count of palette colours is held against the file: a map
// whose header claims 2^31 - 1 has the 256 the file holds.
TEST(MapsToolInfo, APaletteCountIsHeldAgainstTheFile) {
    Generated g;
    std::string bytes = read_file(g.color);
    // The count goes in little-endian, lowest byte first: 0xFF, 0xFF, 0xFF, 0x7F.
    for (int i = 0; i < 4; ++i) bytes[46 + i] = static_cast<char>(0x7FFFFFFF >> (8 * i));  // biClrUsed
    write_file(g.color, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    const Ran r = tool({"info", g.color.string()});
    EXPECT_EQ(r.status, 0) << r.output();
    EXPECT_EQ(r.output(), g.color.string() +
                              ": usable map, 512x512, 8 bits per pixel, 256 palette colours (the header's 2147483647 "
                              "is more than the file holds)\n");
}

TEST_P(MapsToolInfoRejects, EachUnusableKindWithItsReason) {
    TempDir dir;
    const auto path = dir / (std::string(GetParam().name) + ".bmp");
    write_file(path, GetParam().bytes);
    const Ran r = tool({"info", path.string()});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(lines_of(r.output()).size(), 1u) << r.output();
    EXPECT_EQ(lines_of(r.output())[0].rfind(path.string() + ": not usable: ", 0), 0u) << r.output();
    // Where the loader says that convert makes a map of it, info gives the command.
    std::string reason = GetParam().reason;
    constexpr std::string_view kHint = "; flyover-maps convert makes a flyable file of it";
    // info replaces the loader's general hint with a command for this very file, so the hint is
    // cut off before the reason is looked for, and the command is checked on its own below.
    const bool convertible = reason.ends_with(kHint);
    if (convertible) reason.resize(reason.size() - kHint.size());
    EXPECT_NE(r.output().find(reason), std::string::npos) << r.output();
    if (convertible) {
        EXPECT_NE(r.output().find("; make a map of it with: flyover-maps convert " + path.string()), std::string::npos)
            << r.output();
    }
}

// One file of each kind; the loader's tests take them all.
INSTANTIATE_TEST_SUITE_P(Kinds, MapsToolInfoRejects,
                         testing::ValuesIn(testing_support::one_unusable_map_of_each_kind()),
                         [](const auto& info) { return info.param.name; });

TEST(MapsToolInfo, ReportsEveryFileAndFailsIfAnyIsUnusable) {
    Generated g;
    const auto missing = g.dir / "missing.bmp";
    // A good file, a name that does not exist and a directory: each gets its line in argument
    // order, and the good one does not keep the status from being 1.
    const Ran r = tool({"info", g.height.string(), missing.string(), g.dir.path().string()});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(lines_of(r.output()).size(), 3u) << r.output();
    EXPECT_NE(lines_of(r.output())[0].find(": usable map"), std::string::npos);
    EXPECT_EQ(lines_of(r.output())[1], missing.string() + ": not usable: cannot open: No such file or directory");
    EXPECT_EQ(lines_of(r.output())[2], g.dir.path().string() + ": not usable: cannot read: Is a directory");
}

// A 512 x 512 picture of the heights in another format, for the round trip.
void write_heights_as_png(const std::filesystem::path& path, const std::vector<std::uint8_t>& heights) {
    const media::IndexedImage image{512, 512, heights, &media::grey_palette()};
    ASSERT_EQ(media::write_indexed_png(path.string(), image), "");
}

TEST(MapsToolConvert, GeneratedPairGivesBackTheSameHeights) {
    Generated g;
    const Loaded original_height(g.height), original_color(g.color);
    const auto png = g.dir / "heights.png";
    write_heights_as_png(png, original_height.pixels());

    // The same heights are given once as the tool's own BMP and once as a PNG. Both are already
    // 512 x 512, so no resampling excuses a difference and the heights must come back exact.
    for (const auto& source : {g.height, png}) {
        SCOPED_TRACE(source.string());
        const auto h = g.dir / "h.bmp", c = g.dir / "c.bmp";
        const Ran r =
            tool({"convert", "--height", source.string(), "--color", g.color.string(), h.string(), c.string()});
        ASSERT_EQ(r.status, 0) << r.output();
        const Loaded height(h), color(c);
        ASSERT_TRUE(height.ok && color.ok);
        EXPECT_EQ(height.pixels(), original_height.pixels());

        // The colours come back close, in 255 colours with the sky kept out.
        const auto indices = color.pixels(), original = original_color.pixels();
        double error = 0;
        for (std::size_t i = 0; i < indices.size(); ++i) {
            // Fatal, to stop at the first bad pixel; otherwise one mistake could report up to
            // 262144 failures.
            ASSERT_NE(indices[i], 0) << "pixel " << i << " uses the sky entry";
            // The converted map may number its colours differently, so pixels are compared through
            // their palettes and not by index.
            const PALETTEENTRY& a = color.record.palette[indices[i]];
            const PALETTEENTRY& b = original_color.record.palette[original[i]];
            error += std::abs(a.peRed - b.peRed) + std::abs(a.peGreen - b.peGreen) + std::abs(a.peBlue - b.peBlue);
        }
        // The sum covers three channels, so a mean below 6 is under 2 levels per channel; a pixel
        // off by 1, 2 and 1 adds 4.
        EXPECT_LT(error / indices.size(), 6.0);
        // Entry 0 must still hold the sky of the terrain palette, though no pixel of the map uses
        // it.
        EXPECT_EQ(color.record.palette[0].peBlue, terrain::palette()[0].blue);
    }
}

// One truncated input: `file` is cut to `kept` bytes, saved as "cut" and given to convert, whose
// error line must hold `reason`.
struct CutInput {
    const char* name;
    const char* file;
    bool as_colour;    // given to --color (else to --height)
    std::size_t kept;  // bytes; 0 for a third
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const CutInput& c, std::ostream* os) { *os << c.name; }

// The sizes tie up with the messages: 1078 + 100 * 512 = 52278 bytes keeps 100 of the 512 rows,
// and 1078 + 512 * 512 = 263222 is the whole file. The 30-byte case ends inside the 14 + 40 bytes
// of headers.
const CutInput kCutInputs[] = {
    {"bmp_headers", "height.bmp", false, 30, "truncated: 30 bytes, the headers need 54"},
    {"bmp_rows", "height.bmp", false, 1078 + 100 * 512, "truncated: 52278 bytes, the headers and pixels need 263222"},
    {"jpeg_third", "heights.jpg", false, 0, "truncated: the file ends before its image does"},
    {"png_third", "heights.png", false, 0, "truncated: the file ends before its image does"},
    {"colour_rows", "color.bmp", true, 1078 + 100 * 512, "truncated: 52278 bytes, the headers and pixels need 263222"},
};

class MapsToolConvertCut : public testing::TestWithParam<CutInput> {};

// An image cut short is refused, not decoded with its missing part as a
// flat stretch of black or grey.
TEST_P(MapsToolConvertCut, IsRefusedWithOneLine) {
    const CutInput& c = GetParam();
    Generated g;
    const Loaded heights(g.height);
    // The PNG and the JPEG are made from the same heights for each case, whichever file `c.file`
    // then picks to be cut.
    write_heights_as_png(g.dir / "heights.png", heights.pixels());
    write_file(g.dir / "heights.jpg", testing_support::make_jpeg(512, 512, 1, [&](int x, int y, int) {
                   return heights.record.buffer[y * 512 + x];
               }));
    const std::string whole = read_file(g.dir / c.file);
    // The length of a compressed file is not known beforehand, so those cases give 0 and keep a
    // third of whatever was written.
    const std::size_t kept = c.kept ? c.kept : whole.size() / 3;
    write_file(g.dir / "cut", std::vector<std::uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(kept)));
    // Only one input is cut. When it is the colour, the height is the whole height.bmp; when it is
    // the height, the colours are "auto" and need no file. The error can therefore come only from
    // the cut file.
    const Ran r = tool({"convert", "--height", c.as_colour ? "height.bmp" : "cut", "--color",
                        c.as_colour ? "cut" : "auto", "h.bmp", "c.bmp"},
                       g.dir.path());
    expect_one_error_line(r, 1, std::string("flyover-maps: cut: ") + c.reason);
    // The refusal must come before the height map is written, even in the case where the height
    // input was good.
    EXPECT_FALSE(std::filesystem::exists(g.dir / "h.bmp"));
}

INSTANTIATE_TEST_SUITE_P(Cases, MapsToolConvertCut, testing::ValuesIn(kCutInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// "-" for the height input is standard input, a file or a pipe, as the
// file itself would be.
TEST(MapsToolConvert, HeightsFromStandardInput) {
    Generated g;
    // This run by name gives the reference bytes that both ways through standard input must match.
    const Ran by_name = tool({"convert", "--height", "height.bmp", "--color", "auto", "h.bmp", "c.bmp"}, g.dir.path());
    ASSERT_EQ(by_name.status, 0) << by_name.output();
    const std::string height = read_file(g.dir / "h.bmp"), color = read_file(g.dir / "c.bmp");
    const std::string maps = testing_support::maps_tool_binary();
    // The redirection gives the tool a regular file, the pipe a stream that cannot seek. exec puts
    // the tool in the shell's place, and a pipeline's status is that of its last command, so
    // r.status is the tool's own in both.
    for (const std::string& shell : {"exec '" + maps + "' convert --height - --color auto h.bmp c.bmp < height.bmp",
                                     "cat height.bmp | '" + maps + "' convert --height - --color auto h.bmp c.bmp"}) {
        SCOPED_TRACE(shell);
        // Removed so that a run that wrote no height map cannot pass on the file of the run
        // before.
        std::filesystem::remove(g.dir / "h.bmp");
        const Ran r = testing_support::run({"/bin/sh", "-c", shell}, g.dir.path());
        ASSERT_EQ(r.status, 0) << r.output();
        EXPECT_EQ(r.output().rfind("flyover-maps: standard input: ", 0), 0u) << r.output();
        EXPECT_EQ(read_file(g.dir / "h.bmp"), height);
        EXPECT_EQ(read_file(g.dir / "c.bmp"), color);
    }
    EXPECT_NE(tool({"convert", "--help"}).output().find("'-': standard input"), std::string::npos);
}

TEST(MapsToolConvert, ResamplesAndStretchesSixteenBitHeights) {
    TempDir dir;
    // 100 x 60, a ramp from 1000 to 40000 along x.
    std::vector<std::uint16_t> samples;
    // The integer division still ends on the exact limits: x = 0 gives 1000, x = 1 gives 1393 and
    // x = 99 gives 1000 + 39000 = 40000.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) samples.push_back(static_cast<std::uint16_t>(1000 + x * 39000 / 99));
    ASSERT_TRUE(testing_support::write_grey_png((dir / "ramp.png").string(), 100, 60, 16, samples));
    ASSERT_TRUE(testing_support::write_grey_png((dir / "colour.png").string(), 3, 2, 8, {10, 200, 90, 30, 250, 0}));

    // Neither input is square or 512 x 512, and the colour picture is just 3 x 2, so both must be
    // resampled before they can be maps.
    const Ran r =
        tool({"convert", "--height", "ramp.png", "--color", "colour.png", "--max-height", "255", "h.bmp", "c.bmp"},
             dir.path());
    ASSERT_EQ(r.status, 0) << r.output();
    const Loaded height(dir / "h.bmp"), color(dir / "c.bmp");
    ASSERT_TRUE(height.ok && color.ok);
    char reason[200];
    EXPECT_TRUE(Bitmap_Is_Map(&height.record, reason, sizeof reason)) << reason;
    EXPECT_TRUE(Bitmap_Is_Map(&color.record, reason, sizeof reason)) << reason;
    const auto pixels = height.pixels();
    // The ramp varies along x alone, so the first, middle and last rows must look alike: the
    // lowest sample at 0, the highest at the --max-height of 255, and the middle near 128.
    for (int y : {0, 255, 511}) {
        const std::uint8_t* row = pixels.data() + y * 512;
        EXPECT_EQ(row[0], 0);
        EXPECT_EQ(row[511], 255);
        EXPECT_NEAR(row[256], 128, 2);
        // A fall of one level between neighbours is allowed: 101 then 100 passes, 101 then 99
        // fails.
        for (int x = 1; x < 512; ++x) EXPECT_GE(row[x] + 1, row[x - 1]) << "the ramp keeps rising, x " << x;
    }
}

TEST(MapsToolConvert, HeightRangeClampsAndStretches) {
    TempDir dir;
    std::vector<std::uint16_t> samples(512 * 512);
    // Two columns share each value: x = 0 and 1 hold 0, x = 128 and 129 hold 64, x = 510 and 511
    // hold 255. At 512 x 512 no resampling blurs them.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i % 512 / 2);  // 0..255
    ASSERT_TRUE(testing_support::write_grey_png((dir / "h.png").string(), 512, 512, 8, samples));
    // Dithering is off because the checks below want exact levels. The range stretches 64 to 0 and
    // 191 to 255.
    const Ran r = tool({"convert", "--height", "h.png", "--color", "h.png", "--height-range", "64:191", "--max-height",
                        "255", "--no-dither", "H.bmp", "C.bmp"},
                       dir.path());
    ASSERT_EQ(r.status, 0) << r.output();
    const Loaded height(dir / "H.bmp");
    ASSERT_TRUE(height.ok);
    const auto pixels = height.pixels();
    const auto at = [&](int value) { return pixels[static_cast<std::size_t>(value * 2)]; };  // row 0, x = 2 v
    // 0 lies below the range and 255 above it, so they must come out the same as the limits 64 and
    // 191 do.
    EXPECT_EQ(at(0), 0);
    EXPECT_EQ(at(64), 0);
    EXPECT_EQ(at(128), 129);  // (128 - 64) * 255 / 127 = 128.5, rounded half up
    EXPECT_EQ(at(191), 255);
    EXPECT_EQ(at(255), 255);
}

// A run that must fail: `args` go to the tool in a folder that holds only notes.txt, `status` is
// the exit code and `text` is a part of the one line it prints.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* text;
};

// Several status 2 cases name notes.txt, or files that do not exist, as inputs. Reading those
// would end in status 1, as other cases here show, so status 2 also proves that the command line
// is judged first. Two values sit just past their limits: seed 4294967296 is 2^32, and heading
// 1920 follows 1919.
const ErrorCase kErrors[] = {
    {"bad_seed",
     {"generate", "--seed", "abc", "h.bmp", "c.bmp"},
     2,
     "--seed abc: expected a number from 0 to 4294967295"},
    {"seed_too_big", {"generate", "--seed", "4294967296", "h.bmp", "c.bmp"}, 2, "--seed 4294967296"},
    {"unwritable",
     {"generate", "no/such/dir/h.bmp", "c.bmp"},
     1,
     "cannot write no/such/dir/h.bmp: No such file or directory"},
    {"same_output", {"generate", "x.bmp", "./x.bmp"}, 2, "HEIGHT.bmp x.bmp and COLOR.bmp ./x.bmp name the same file"},
    {"missing_image",
     {"convert", "--height", "none.png", "--color", "none.png", "h.bmp", "c.bmp"},
     1,
     "none.png: cannot open: No such file or directory"},
    {"not_an_image",
     {"convert", "--height", "notes.txt", "--color", "notes.txt", "h.bmp", "c.bmp"},
     1,
     "notes.txt: not a readable image ("},
    {"bad_range",
     {"convert", "--height", "notes.txt", "--color", "notes.txt", "--height-range", "9:3", "h.bmp", "c.bmp"},
     2,
     "--height-range 9:3: LO must be below HI"},
    {"range_format",
     {"convert", "--height", "a", "--color", "b", "--height-range", "12", "h.bmp", "c.bmp"},
     2,
     "--height-range 12: expected LO:HI"},
    {"bad_view",
     {"preview", "notes.txt", "notes.txt", "o.png", "--view", "1,2,3"},
     2,
     "--view 1,2,3: expected X,Y,Z,PITCH,HEADING"},
    {"view_range",
     {"preview", "notes.txt", "notes.txt", "o.png", "--view", "1,2,3,4,1920"},
     2,
     "HEADING must be from 0 to 1919"},
    {"unusable_preview", {"preview", "notes.txt", "notes.txt", "o.png"}, 1, "notes.txt: not a BMP file"},
    // An output's name says what it holds.
    {"generate_misnamed",
     {"generate", "out.txt", "out2.jpg"},
     2,
     "HEIGHT.bmp out.txt: the height map is a BMP file; name it *.bmp or without an extension"},
    {"colour_misnamed", {"generate", "h.bmp", "maps/c.png"}, 2, "COLOR.bmp maps/c.png: the colour map is a BMP file"},
    {"convert_misnamed",
     {"convert", "--height", "notes.txt", "--color", "auto", "a.png", "b.png"},
     2,
     "HEIGHT.bmp a.png: the height map is a BMP file"},
    {"preview_misnamed",
     {"preview", "notes.txt", "notes.txt", "view.bmp"},
     2,
     "OUT.png view.bmp: the picture is a PNG file; name it *.png or without an extension"},
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class MapsToolErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(MapsToolErrors, OneClearLineAndStatus) {
    TempDir dir;
    // Its text is no image and no BMP, and it is the one file that may be in the folder after the
    // run.
    write_file(dir / "notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    const Ran r = tool(GetParam().args, dir.path());
    expect_one_error_line(r, GetParam().status, GetParam().text);
    // Nothing half-written is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "notes.txt") << "left behind: " << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Cases, MapsToolErrors, testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MapsToolOutput, NamesWithoutAnExtensionOrInAnyCaseAreFine) {
    TempDir dir;
    ASSERT_EQ(tool({"generate", "height", "colour.BMP"}, dir.path()).status, 0);
    // Loading by the bare name shows that the tool added no extension of its own.
    EXPECT_TRUE(Loaded(dir / "height").ok);
    EXPECT_TRUE(Loaded(dir / "colour.BMP").ok);
    const Ran r = tool({"preview", "height", "colour.BMP", "top"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output();
    EXPECT_TRUE(testing_support::read_indexed_png(dir / "top"));
}

TEST(MapsToolUsage, MistakesInTheCommandLineExitWithTwo) {
    // Each points at the help of its command (convert's has examples).
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "Run 'flyover-maps --help' for usage."},
        {{"frobnicate"}, "Run 'flyover-maps --help' for usage."},
        {{"generate", "only-one.bmp"}, "Run 'flyover-maps generate --help' for usage."},
        {{"generate", "--colour", "a", "b"}, "Run 'flyover-maps generate --help' for usage."},
        {{"info"}, "Run 'flyover-maps info --help' for usage."},
        {{"convert", "h.bmp", "c.bmp"}, "Run 'flyover-maps convert --help' for usage and examples."},
        {{"convert", "a", "b", "c", "d"}, "Run 'flyover-maps convert --help' for usage and examples."}};
    // No temporary folder is passed here: a usage error must stop the tool before it writes a
    // file.
    for (const auto& [args, hint] : cases) {
        const Ran r = tool(args);
        EXPECT_EQ(r.status, 2) << r.output();
        EXPECT_NE(r.output().find(hint), std::string::npos) << r.output();
    }
}

// convert as a user first tries it: one input, the outputs named after it
// in the current folder (or as given), each run saying where they went;
// the wrong number of names, or none for a pipe, is a usage error.
TEST(MapsToolConvert, OneInputNamesItsMapsAfterIt) {
    TempDir dir;
    std::vector<std::uint16_t> samples(64 * 48);
    // A ramp along x, from 0 to 252 in steps of 4.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint16_t(i % 64 * 4);
    // The input sits in a subfolder so that the cases show the maps landing in the current folder,
    // under the input's name without its folder and extension: in/photo.png gives
    // photo-height.bmp.
    std::filesystem::create_directory(dir / "in");
    ASSERT_TRUE(testing_support::write_grey_png((dir / "in" / "photo.png").string(), 64, 48, 8, samples));
    ASSERT_TRUE(testing_support::write_grey_png((dir / "colours.png").string(), 8, 8, 8, samples));
    const std::string here = dir.path().string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> written;  // files that must be there after it
        std::string last_line;             // what the run says last
    };
    // The first three cases leave the outputs unnamed, so the last line must say where the maps
    // went. Runs with named outputs print one line, which an empty last_line stands for.
    const std::vector<Case> cases = {
        {"an input alone",
         {"convert", "in/photo.png"},
         0,
         {"photo-height.bmp", "photo-color.bmp"},
         "flyover-maps: wrote photo-height.bmp and photo-color.bmp in " + here},
        {"an input with its colours",
         {"convert", "in/photo.png", "--color", "colours.png"},
         0,
         {"photo-height.bmp", "photo-color.bmp"},
         "flyover-maps: wrote photo-height.bmp and photo-color.bmp in " + here},
        {"--height without outputs",
         {"convert", "--height", "in/photo.png"},
         0,
         {"photo-height.bmp", "photo-color.bmp"},
         "flyover-maps: wrote photo-height.bmp and photo-color.bmp in " + here},
        {"an input and its outputs", {"convert", "in/photo.png", "h.bmp", "c.bmp"}, 0, {"h.bmp", "c.bmp"}, ""},
        {"--height and outputs, as before",
         {"convert", "--height", "in/photo.png", "--color", "auto", "h.bmp", "c.bmp"},
         0,
         {"h.bmp", "c.bmp"},
         ""},
        {"one output",
         {"convert", "in/photo.png", "h.bmp"},
         2,
         {},
         "Run 'flyover-maps convert --help' for usage and examples."},
        {"--height and one output",
         {"convert", "--height", "in/photo.png", "h.bmp"},
         2,
         {},
         "Run 'flyover-maps convert --help' for usage and examples."},
        {"no input", {"convert"}, 2, {}, "Run 'flyover-maps convert --help' for usage and examples."},
        {"standard input without names",
         {"convert", "--height", "-"},
         2,
         {},
         "Run 'flyover-maps convert --help' for usage and examples."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The maps of the case before are cleared, or a run that wrote nothing could pass on them;
        // the PNG inputs stay.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().extension() == ".bmp") std::filesystem::remove(entry.path());
        const Ran r = tool(c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << r.output();
        for (const std::string& name : c.written) EXPECT_TRUE(Loaded(dir / name).ok) << name << "\n" << r.output();
        const auto lines = lines_of(r.output());
        // Fatal because back() on an empty list is undefined.
        ASSERT_FALSE(lines.empty());
        if (c.last_line.empty()) {
            EXPECT_EQ(lines.size(), 1u) << r.output();  // the summary alone
        } else {
            EXPECT_EQ(lines.back(), c.last_line) << r.output();
        }
        // Given the wrong number of names, the tool must not fall back on names made from the
        // input.
        if (c.status != 0) {
            EXPECT_FALSE(std::filesystem::exists(dir / "photo-height.bmp"));
        }
    }
    // The painted default is convert --color auto's map.
    ASSERT_EQ(tool({"convert", "in/photo.png"}, dir.path()).status, 0);
    // This run spells out --color auto and the one before left it out; the colour maps must be the
    // same byte for byte.
    ASSERT_EQ(tool({"convert", "--height", "in/photo.png", "--color", "auto", "h.bmp", "c.bmp"}, dir.path()).status, 0);
    EXPECT_EQ(read_file(dir / "photo-color.bmp"), read_file(dir / "c.bmp"));
}

TEST(MapsToolConvert, HelpHasExamples) {
    const Ran help = tool({"convert", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output().find("Examples:\n  flyover-maps convert photo.jpg\n"), std::string::npos) << help.output();
}

// info on an ordinary image gives the command that makes a map of it, the
// name quoted for the shell where it must be.
TEST(MapsToolInfo, AnImageGetsTheCommandThatConvertsIt) {
    TempDir dir;
    ASSERT_TRUE(
        testing_support::write_grey_png((dir / "my photo.png").string(), 4, 4, 8, std::vector<std::uint16_t>(16, 9)));
    write_file(dir / "it's.jpg", testing_support::make_jpeg(8, 8, 3, [](int, int, int) { return 100; }));
    const Ran r = tool({"info", "my photo.png", "it's.jpg"}, dir.path());
    EXPECT_EQ(r.status, 1);
    const auto lines = lines_of(r.output());
    ASSERT_EQ(lines.size(), 2u) << r.output();
    // The space makes the command quote the input's name, while the output names in brackets are
    // plain text and stay unquoted.
    EXPECT_EQ(lines[0],
              "my photo.png: not usable: a PNG image, not a BMP file (no \"BM\" signature); make a map of it with: "
              "flyover-maps convert 'my photo.png' (writes my photo-height.bmp and my photo-color.bmp here)");
    // Single quotes in a shell take no escapes, so the apostrophe closes them, stands escaped and
    // opens them again. Only the end of the line is compared; the reason before it is left to
    // other tests.
    EXPECT_TRUE(
        lines[1].ends_with("; make a map of it with: flyover-maps convert 'it'\\''s.jpg' (writes "
                           "it's-height.bmp and it's-color.bmp here)"))
        << lines[1];
}

TEST(MapsToolUsage, HelpAndVersion) {
    const Ran help = tool({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"generate", "convert", "info", "preview"})
        EXPECT_NE(help.output().find(command), std::string::npos) << help.output();
    const Ran convert_help = tool({"convert", "--help"});
    EXPECT_EQ(convert_help.status, 0);
    EXPECT_NE(convert_help.output().find("--height-range"), std::string::npos) << convert_help.output();
    const Ran version = tool({"--version"});
    EXPECT_EQ(version.status, 0);
    // FLYOVER_VERSION is a string literal that the compiler joins to its neighbours, so this test
    // and the tool must be built with the same value.
    EXPECT_EQ(version.output(), "flyover-maps " FLYOVER_VERSION "\n");
}

TEST(MapsToolOutput, AFailedRunLeavesExistingFilesAlone) {
    Generated g;
    // The outputs exist beforehand with text that no BMP file could hold, so an overwrite or a
    // truncation shows in the comparison below.
    write_file(g.dir / "old-h.bmp", {'o', 'l', 'd'});
    write_file(g.dir / "old-c.bmp", {'o', 'l', 'd'});
    // The colour image is unreadable: neither output may change.
    write_file(g.dir / "bad.png", {'n', 'o', 'p', 'e'});
    // The height input is good and only the colour input fails, so a tool that wrote the height
    // map before reading both would be caught here.
    Ran r = tool({"convert", "--height", "height.bmp", "--color", "bad.png", "old-h.bmp", "old-c.bmp"}, g.dir.path());
    EXPECT_EQ(r.status, 1);
    // The second output cannot be written: the first stays as it was too.
    r = tool({"generate", "old-h.bmp", "missing/old-c.bmp"}, g.dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(g.dir / "old-h.bmp"), "old");
    EXPECT_EQ(read_file(g.dir / "old-c.bmp"), "old");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(g.dir.path())) ++files;
    // The five are height.bmp, color.bmp, old-h.bmp, old-c.bmp and bad.png.
    EXPECT_EQ(files, 5u) << "no temporary files are left behind";
}

// A full disk is named as the cause, and neither file is left.
TEST(MapsToolOutput, AFullDiskSaysSo) {
    // On Linux /dev/full can be opened for writing, but writes to it fail with the error of a full
    // disk.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here to stand for a full disk";
    TempDir dir;
    // The failing output is tried in both places, since the other file could be written and must
    // not be left behind either way.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"generate", "h.bmp", "/dev/full"}, {"generate", "/dev/full", "c.bmp"}}) {
        const Ran r = tool(args, dir.path());
        expect_one_error_line(r, 1, "flyover-maps: cannot write /dev/full: No space left on device");
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

TEST(MapsToolPreview, TopDownIsTheColourMap) {
    Generated g;
    const auto out = g.dir / "top.png";
    const Ran r = tool({"preview", g.height.string(), g.color.string(), out.string()});
    ASSERT_EQ(r.status, 0) << r.output();
    const auto read = testing_support::read_indexed_png(out);
    ASSERT_TRUE(read);
    const testing_support::IndexedPng& png = *read;
    const Loaded color(g.color);
    EXPECT_EQ(png.width, 512);
    EXPECT_EQ(png.height, 512);
    // Without --view the picture is the colour map itself, so the indices must match one for one,
    // in the same row order.
    EXPECT_EQ(png.indices, color.pixels());
    // One entry stands for the palette; at() throws if the picture has too few colours to hold it.
    EXPECT_EQ(png.palette.at(5), (media::Rgb{color.record.palette[5].peRed, color.record.palette[5].peGreen,
                                             color.record.palette[5].peBlue}));
}

TEST(MapsToolPreview, ViewIsTheProgramsOwnRendering) {
    Generated g;
    const auto out = g.dir / "view.png";
    // The five numbers are X,Y,Z,PITCH,HEADING and must stay equal to the arguments of Render_View
    // below.
    const Ran r = tool({"preview", g.height.string(), g.color.string(), out.string(), "--view", "256,256,700,80,480"});
    ASSERT_EQ(r.status, 0) << r.output();
    const auto read = testing_support::read_indexed_png(out);
    ASSERT_TRUE(read);
    const testing_support::IndexedPng& png = *read;
    ASSERT_EQ(png.width, 320);
    ASSERT_EQ(png.height, 200);

    Loaded height(g.height), color(g.color);
    // The reference frame is drawn in this process: the tables are built first, then the global
    // map pointers are set to borrow the two records' buffers for the one call.
    Build_Tables();
    height_map_ptr = height.record.buffer;
    color_map_ptr = color.record.buffer;
    std::vector<std::uint8_t> frame(64000, 0);
    Render_View(256, 256, 700, 80, 480, frame.data());
    // Cleared before the records are unloaded at the end of the test, so the globals do not point
    // at released memory.
    height_map_ptr = color_map_ptr = nullptr;
    EXPECT_EQ(png.indices, frame);
    EXPECT_EQ(png.indices[0], 0) << "sky at the top";
    // 199 * 320 is the first pixel of the last of the 200 rows.
    EXPECT_NE(png.indices[199 * 320], 0) << "land at the bottom";
    // The palette as the display shows it, through the 6-bit DAC.
    const auto dac = [](int v) { return static_cast<std::uint8_t>(((v >> 2) << 2) | (v >> 6)); };
    // The helper keeps the top six bits and fills the low two with the top two: 200 becomes 200 |
    // 3 = 203, and 255 stays 255.
    EXPECT_EQ(png.palette.at(0).blue, dac(color.record.palette[0].peBlue));
}

TEST(BmpWriter, PadsRowsToFourBytes) {
    const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6};  // 3 x 2, top row first
    const auto bytes = media::encode_indexed_bmp({3, 2, pixels, &media::grey_palette()});
    // Rows of 3 pixels are padded to 4 bytes, and two of them make the 8 after the headers.
    ASSERT_EQ(bytes.size(), 1078u + 8u);
    const std::vector<std::uint8_t> stored(bytes.begin() + 1078, bytes.end());
    // The bottom row comes first in the file, and a zero byte ends each row.
    EXPECT_EQ(stored, (std::vector<std::uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
    std::uint32_t size_image = 0;
    // The image size at offset 34 counts the padding too: 8 bytes, not the 6 of the pixels.
    std::memcpy(&size_image, bytes.data() + 34, 4);
    EXPECT_EQ(size_image, 8u);
}

}  // namespace
