// The built-in terrain: the same records as the generated files, and used
// only when the default files are not there.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "program/maps/bitmap.h"
#include "program/maps/builtin.h"
#include "terrain/terrain.h"
#include "tests/support/bmp.h"
#include "tests/support/png.h"
#include "tests/support/process.h"

namespace {

using testing_support::flyover_binary;
using testing_support::Ran;
using testing_support::TempDir;
using testing_support::write_file;

// Both records start zeroed, so the destructor can unload them even when a failed ASSERT ends the
// test before anything was loaded.
struct Records {
    bitmap_file height{}, color{};
    ~Records() {
        Unload_Bitmap_File(&height);
        Unload_Bitmap_File(&color);
    }
};

// The parts are compared one by one because the buffer pointers differ between equal records. A
// failed ASSERT here leaves only this function; the calling test goes on.
void expect_same_record(const bitmap_file& a, const bitmap_file& b) {
    EXPECT_EQ(std::memcmp(&a.bitmapfileheader, &b.bitmapfileheader, sizeof a.bitmapfileheader), 0);
    EXPECT_EQ(std::memcmp(&a.bitmapinfoheader, &b.bitmapinfoheader, sizeof a.bitmapinfoheader), 0);
    EXPECT_EQ(std::memcmp(a.palette, b.palette, sizeof a.palette), 0);
    ASSERT_NE(a.buffer, nullptr);
    ASSERT_NE(b.buffer, nullptr);
    const DWORD size = a.bitmapinfoheader.biSizeImage;  // a copy: the header is packed
    // One byte for each pixel of 512 x 512.
    ASSERT_EQ(size, 262144u);
    EXPECT_EQ(std::memcmp(a.buffer, b.buffer, size), 0);
}

TEST(BuiltinMaps, RecordsEqualLoadingTheGeneratedFiles) {
    TempDir dir;
    const auto h = dir / "h.bmp", c = dir / "c.bmp";
    // The files come from the generator run as a separate program, so the built-in records are
    // held against what a user would get on disk.
    const Ran r = testing_support::run({testing_support::maps_tool_binary(), "generate", h.string(), c.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    Records files, builtin;
    ASSERT_EQ(Load_Bitmap_File(&files.height, h.c_str()), 1);
    ASSERT_EQ(Load_Bitmap_File(&files.color, c.c_str()), 1);

    testing::internal::CaptureStderr();
    EXPECT_EQ(Load_Builtin_Maps(&builtin.height, &builtin.color), 1);
    // Ends the capture; the text is dropped here, since the notice has its own test.
    testing::internal::GetCapturedStderr();
    {
        SCOPED_TRACE("height map");
        expect_same_record(builtin.height, files.height);
    }
    {
        SCOPED_TRACE("colour map");
        expect_same_record(builtin.color, files.color);
    }
    EXPECT_EQ(builtin.color.palette[7].peFlags, 4);
    // Unload_Bitmap_File releases the arrays (the sanitizer build checks how).
    Unload_Bitmap_File(&builtin.height);
    // The destructor of Records unloads this record a second time, which the null pointer makes
    // harmless.
    EXPECT_EQ(builtin.height.buffer, nullptr);
}

struct WantedCase {
    const char* name;
    bool height_exists, color_exists;
    // What Builtin_Maps_Wanted returns: 0 only when both files are there, 1 as soon as either is
    // missing.
    int wanted;
    const char* notice;  // the names the notice gives
};

const WantedCase kWanted[] = {
    {"both_present", true, true, 0, ""},
    {"height_missing", false, true, 1, "H.bmp"},
    {"color_missing", true, false, 1, "C.bmp"},
    {"both_missing", false, false, 1, "H.bmp and C.bmp"},
};

// googletest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const WantedCase& c, std::ostream* os) { *os << c.name; }

class BuiltinMapsWanted : public testing::TestWithParam<WantedCase> {};

TEST_P(BuiltinMapsWanted, WhenEitherDefaultFileCannotBeOpened) {
    TempDir dir;
    // Declared after dir, so it is destroyed before the folder it points into.
    testing_support::ScopedCwd cwd(dir.path());
    // A file that exists counts as there, usable or not: its own error stands.
    if (GetParam().height_exists) write_file("H.bmp", {'j', 'u', 'n', 'k'});
    // A directory is no usable map, yet it opens for reading on Linux and so counts as present.
    if (GetParam().color_exists) std::filesystem::create_directory("C.bmp");
    EXPECT_EQ(Builtin_Maps_Wanted("H.bmp", "C.bmp"), GetParam().wanted);
    if (!GetParam().wanted) return;

    Records builtin;
    testing::internal::CaptureStderr();
    // This call is not given the file names, yet its notice lists the missing ones: they come from
    // the call to Builtin_Maps_Wanted above, which has to run first.
    Load_Builtin_Maps(&builtin.height, &builtin.color);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("flyover: no ") + GetParam().notice +
                                                          " here; flying over the built-in terrain (seed " +
                                                          std::to_string(terrain::kDefaultSeed) + ")\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, BuiltinMapsWanted, testing::ValuesIn(kWanted),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuiltinMaps, FlyoverFliesInAnEmptyDirectory) {
    TempDir dir;
    const Ran r = testing_support::run({flyover_binary(), "--headless", "--frames", "30", "--screenshot", "30:a.png"},
                                       dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "flyover: no heightd2.bmp and heightc2.bmp here; flying over the built-in terrain (seed " +
                         std::to_string(terrain::kDefaultSeed) + ")\n");
    const auto shot = testing_support::read_indexed_png(dir / "a.png");
    ASSERT_TRUE(shot);
    // 320 x 200 pixels, one index each, row after row from the top.
    ASSERT_EQ(shot->indices.size(), 64000u);
    // Sky above (index 0, left unpainted), land below.
    EXPECT_EQ(shot->indices[40 * 320 + 160], 0);
    // Samples eight columns, 0 to 280, of the bottom row.
    for (int x = 0; x < 320; x += 40) EXPECT_NE(shot->indices[199 * 320 + x], 0) << "column " << x;
    // The sky as the 6-bit DAC shows it.
    const auto dac = [](std::uint8_t v) { return static_cast<std::uint8_t>((v & 0xFC) | (v >> 6)); };
    const auto& sky = terrain::palette()[0];
    EXPECT_EQ(shot->palette.at(0), (media::Rgb{dac(sky.red), dac(sky.green), dac(sky.blue)}));
}

TEST(BuiltinMaps, AnUnusableDefaultFileKeepsItsError) {
    TempDir dir;
    // Both files exist, so the built-in terrain must not step in and hide the error. The run has
    // to fail and name the height map's file.
    write_file(dir / "heightd2.bmp", {'j', 'u', 'n', 'k'});
    write_file(dir / "heightc2.bmp", {'j', 'u', 'n', 'k'});
    const Ran r = testing_support::run({flyover_binary(), "--headless", "--frames", "3"}, dir.path());
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.find("built-in terrain"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("heightd2.bmp"), std::string::npos) << r.err;
}

}  // namespace
