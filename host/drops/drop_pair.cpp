#include "host/drops/drop_pair.h"

#include <array>
#include <cstring>
#include <filesystem>

#include "program/maps/bitmap.h"

namespace host {

namespace {

// A file's name as a notice shows it: without its folder.
std::string shown_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

struct Checked {
    bool usable = false;
    bool grey = false;
    std::string problem;
};

Checked check(const std::string& path) {
    static bitmap_file record;  // large: kept off the stack
    std::memset(&record, 0, sizeof record);
    Checked checked;
    char reason[400];
    if (!Load_Bitmap_File(&record, path.c_str())) {
        checked.problem = shown_name(path) + ": " + Bitmap_Load_Failure();
        return checked;
    }
    if (Bitmap_Is_Map(&record, reason, sizeof reason)) {
        checked.usable = true;
        checked.grey = true;
        for (const PALETTEENTRY& entry : record.palette)
            checked.grey &= entry.peRed == entry.peGreen && entry.peGreen == entry.peBlue;
    } else {
        checked.problem = shown_name(path) + ": " + reason;
    }
    Unload_Bitmap_File(&record);
    return checked;
}

}  // namespace

DropPair choose_drop_pair(const std::vector<std::string>& files) {
    if (files.size() != 2)
        return {{}, "drop two maps together: a height map and a colour map (8-bit 512x512 BMP files)"};
    const std::array<Checked, 2> checked = {check(files[0]), check(files[1])};
    for (const Checked& c : checked)
        if (!c.usable) return {{}, c.problem};
    // A grey palette is a height map's; the order dropped stands otherwise.
    if (checked[1].grey && !checked[0].grey) return {{files[1], files[0]}, {}};
    return {{files[0], files[1]}, {}};
}

std::string swapped_pair_warning(const std::string& height, const std::string& color) {
    const Checked first = check(height), second = check(color);
    if (!first.usable || !second.usable || first.grey || !second.grey) return {};
    return height + " and " + color +
           " look swapped: the height map (grey palette) comes first, then the colour map; flying them as given";
}

}  // namespace host
