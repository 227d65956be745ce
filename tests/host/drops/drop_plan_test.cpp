// Files dropped together, judged as the window and the page judge them:
// two maps fly in order, one file or an elevation file with a photo (in
// either order) is converted, anything else is refused with the reason.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "host/drops/drop_pair.h"
#include "tests/support/bmp.h"
#include "tests/support/files.h"
#include "tests/support/png.h"

namespace {

namespace fs = std::filesystem;
using Action = host::DropPlan::Action;

// One file of each kind the plan has to tell apart, with full paths in the strings. They lie in a
// temporary directory that this object owns, so it has to outlive every use of the paths.
struct Files {
    testing_support::TempDir dir;
    std::string height, color, photo, photo24, tile, tiff, notes;
    Files() {
        height = (dir / "height.bmp").string();
        color = (dir / "color.bmp").string();
        // The sine keeps the heights between 20 and 60, well inside a byte.
        testing_support::write_map(height, [](int x, int y) { return int(40 + 20 * std::sin(x / 40.0 + y / 60.0)); });
        // Squares of 32 pixels numbered 0 to 7. The second function gives three bytes for an
        // index: 7 * 30 = 210 still fits a byte, while an index of 9 or more would wrap.
        testing_support::write_map(
            color, [](int x, int y) { return (x / 32 + y / 32) % 8; },
            [](int i) {
                return std::array<std::uint8_t, 3>{std::uint8_t(i * 30), 200, 90};
            });
        photo = (dir / "photo.png").string();
        // Twelve samples for 4 by 3 pixels. An ASSERT cannot stand in a constructor, as it returns
        // from the function, so a failed write is only reported.
        EXPECT_TRUE(testing_support::write_grey_png(photo, 4, 3, 8, std::vector<std::uint16_t>(12, 100)));
        // A BMP of another depth than a map's is an image too.
        testing_support::BmpSpec rgb;
        rgb.bit_count = 24;
        photo24 = (dir / "photo24.bmp").string();
        testing_support::write_file(photo24, testing_support::make_bmp(rgb));
        // An SRTM tile is known by its name (and size); a TIFF by its signature.
        tile = (dir / "N46E007.hgt").string();
        // Sixty-four bytes is no real tile's size, yet the cases below count this file as
        // elevation: for the plan its name is enough.
        testing_support::write_file(tile, std::vector<std::uint8_t>(64, 0));
        tiff = (dir / "dem").string();
        // Two I's and 42 mark a little-endian TIFF, and 8 is where its first directory would
        // start. The file ends there and its name has no extension, so the signature is all there
        // is to go by.
        testing_support::write_file(tiff, std::vector<std::uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0});
        notes = (dir / "notes.txt").string();
        testing_support::write_file(notes, std::vector<std::uint8_t>{'h', 'i', '\n'});
    }
};

TEST(DropPlan, WhatFilesDroppedTogetherBecome) {
    const Files f;
    // A row fills the fields of its own action and leaves the others empty, and the loop checks
    // that they are empty in the plan too.
    struct Case {
        const char* name;
        std::vector<std::string> files;
        Action action;
        std::vector<std::string> maps;  // fly
        std::string heights, colors;    // convert
        std::string problem;            // refuse
    };
    // Two maps come out heights first in both drop orders, and an elevation file becomes the
    // heights wherever it stood. A file converted alone gets "auto" for its colours.
    const std::vector<Case> cases = {
        {"two maps", {f.height, f.color}, Action::fly, {f.height, f.color}, "", "", ""},
        {"two maps, colours first", {f.color, f.height}, Action::fly, {f.height, f.color}, "", "", ""},
        {"one image", {f.photo}, Action::convert, {}, f.photo, "auto", ""},
        {"one elevation file", {f.tile}, Action::convert, {}, f.tile, "auto", ""},
        {"elevation, then a photo", {f.tile, f.photo}, Action::convert, {}, f.tile, f.photo, ""},
        {"a photo, then elevation", {f.photo, f.tile}, Action::convert, {}, f.tile, f.photo, ""},
        {"a TIFF raster with a 24-bit BMP photo", {f.photo24, f.tiff}, Action::convert, {}, f.tiff, f.photo24, ""},
        {"two photos",
         {f.photo, f.photo24},
         Action::refuse,
         {},
         "",
         "",
         "photo.png and photo24.bmp: two images; drop one, or an elevation file with a photo for its colours"},
        {"two elevation files",
         {f.tile, f.tiff},
         Action::refuse,
         {},
         "",
         "",
         "N46E007.hgt and dem: two elevation files; drop one, or one with a photo for its colours"},
        {"a map with a photo", {f.height, f.photo}, Action::refuse, {}, "", "", "photo.png: a PNG image, not a BMP"},
        {"elevation with a text", {f.tile, f.notes}, Action::refuse, {}, "", "", "notes.txt: "},
        {"three", {f.tile, f.photo, f.height}, Action::refuse, {}, "", "", "3 files dropped: drop two maps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const host::DropPlan plan = host::plan_drop(c.files);
        EXPECT_EQ(plan.action, c.action);
        EXPECT_EQ(plan.maps, c.maps);
        EXPECT_EQ(plan.heights, c.heights);
        EXPECT_EQ(plan.colors, c.colors);
        // Compared as a prefix, so a row may stop early: "notes.txt: " pins the name and not the
        // reason. An empty prefix fits any text, so the next check is what catches a problem where
        // none was expected.
        EXPECT_TRUE(plan.problem.starts_with(c.problem)) << plan.problem;
        EXPECT_EQ(plan.problem.empty(), c.problem.empty()) << plan.problem;
    }
}

// The page, which converts nothing, names the command for the pair.
TEST(DropPlan, ThePairChosenForThePageNamesTheCommand) {
    const Files f;
    // Both orders must give the same sentence, with the tile as the height and bare file names
    // instead of full paths.
    for (const auto& files : {std::vector<std::string>{f.photo, f.tile}, std::vector<std::string>{f.tile, f.photo}}) {
        const host::DropPair pair = host::choose_drop_pair(files);
        EXPECT_TRUE(pair.maps.empty());
        EXPECT_EQ(pair.problem,
                  "N46E007.hgt and photo.png: elevation data and a photo, not maps; 'flyover-maps convert --height "
                  "N46E007.hgt --color photo.png' makes a map of them");
    }
}

}  // namespace
