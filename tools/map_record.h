// A map file loaded through the program's own loader, released on scope exit.
#ifndef FLYOVER_TOOLS_MAP_RECORD_H
#define FLYOVER_TOOLS_MAP_RECORD_H

#include <string>

#include "program/maps/bitmap.h"

namespace maps_tool {

class MapRecord {
public:
    MapRecord() = default;
    ~MapRecord() { Unload_Bitmap_File(&record_); }
    MapRecord(const MapRecord&) = delete;
    MapRecord& operator=(const MapRecord&) = delete;

    // Loads `path` as the program would. Empty when it is a usable map,
    // else why not.
    std::string load(const std::string& path);
    // The file loaded (whether or not it is a usable map).
    bool loaded() const { return record_.buffer != nullptr; }
    const bitmap_file& record() const { return record_; }

private:
    bitmap_file record_{};
};

}  // namespace maps_tool

#endif
