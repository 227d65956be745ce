/*
 * Loads a map file after releasing the one before; a file that Bitmap_Is_Map refuses stays loaded,
 * so that info can still describe it.
 */
#include "tools/map_record.h"

namespace maps_tool {

std::string MapRecord::load(const std::string& path) {
    Unload_Bitmap_File(&record_);
    record_ = bitmap_file{};
    if (!Load_Bitmap_File(&record_, path.c_str())) return Bitmap_Load_Failure();
    char reason[200];
    if (!Bitmap_Is_Map(&record_, reason, sizeof reason)) return reason;
    return {};
}

}  // namespace maps_tool
