#include "host/drops/drop_pair.h"

#include <array>
#include <cstring>
#include <filesystem>

#include "media/elevation_kind.h"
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

// The order two usable maps fly in: the one with a grey palette is the
// height map; the order given stands otherwise.
std::vector<std::string> in_flying_order(const std::vector<std::string>& files, const std::array<Checked, 2>& checked) {
    if (checked[1].grey && !checked[0].grey) return {files[1], files[0]};
    return {files[0], files[1]};
}

constexpr const char* kWhatToDrop =
    "drop two maps (8-bit 512x512 BMP files), one image or elevation file, or an elevation file with a photo";

}  // namespace

DropPair choose_drop_pair(const std::vector<std::string>& files) {
    if (files.size() != 2)
        return {{}, "drop two maps together: a height map and a colour map (8-bit 512x512 BMP files)"};
    const DropPlan plan = plan_drop(files);
    if (plan.action == DropPlan::Action::fly) return {plan.maps, {}};
    if (plan.action == DropPlan::Action::refuse) return {{}, plan.problem};
    // Where nothing converts (the page), the pair is named with the command
    // that makes a map of it.
    return {{},
            shown_name(plan.heights) + " and " + shown_name(plan.colors) +
                ": elevation data and a photo, not maps; 'flyover-maps convert --height " + shown_name(plan.heights) +
                " --color " + shown_name(plan.colors) + "' makes a map of them"};
}

DropPlan plan_drop(const std::vector<std::string>& files) {
    DropPlan plan;
    if (files.size() == 1) {
        plan.action = DropPlan::Action::convert;
        plan.heights = files[0];
        plan.colors = "auto";
        return plan;
    }
    if (files.size() != 2) {
        plan.problem = std::to_string(files.size()) + " files dropped: " + kWhatToDrop;
        return plan;
    }
    const std::array<Checked, 2> checked = {check(files[0]), check(files[1])};
    if (checked[0].usable && checked[1].usable) {
        plan.action = DropPlan::Action::fly;
        plan.maps = in_flying_order(files, checked);
        return plan;
    }
    // A BMP file that is no map (a photo in 24 bits, say) is an image here.
    const std::array<bool, 2> elevation = {media::is_elevation_file(files[0]), media::is_elevation_file(files[1])};
    const std::array<bool, 2> image = {!checked[0].usable && media::is_image_file(files[0]),
                                       !checked[1].usable && media::is_image_file(files[1])};
    for (std::size_t heights = 0; heights < 2; ++heights) {
        const std::size_t colors = 1 - heights;
        if (elevation[heights] && image[colors]) {
            plan.action = DropPlan::Action::convert;
            plan.heights = files[heights];
            plan.colors = files[colors];
            return plan;
        }
    }
    const std::string both = shown_name(files[0]) + " and " + shown_name(files[1]);
    if (elevation[0] && elevation[1]) {
        plan.problem = both + ": two elevation files; drop one, or one with a photo for its colours";
    } else if (image[0] && image[1]) {
        plan.problem = both + ": two images; drop one, or an elevation file with a photo for its colours";
    } else {
        // A file of none of the kinds, else (a map beside an image or
        // elevation file) the one that cannot fly: the loader's reason.
        plan.problem = checked[0].usable ? checked[1].problem : checked[0].problem;
        for (std::size_t i = 0; i < 2; ++i)
            if (!checked[i].usable && !elevation[i] && !image[i]) {
                plan.problem = checked[i].problem;
                break;
            }
    }
    return plan;
}

std::string swapped_pair_warning(const std::string& height, const std::string& color) {
    const Checked first = check(height), second = check(color);
    if (!first.usable || !second.usable || first.grey || !second.grey) return {};
    return height + " and " + color +
           " look swapped: the height map (grey palette) comes first, then the colour map; flying them as given";
}

}  // namespace host
