// Writing a pair of map files: both whole, or neither touched.
#ifndef FLYOVER_TOOLS_OUTPUT_H
#define FLYOVER_TOOLS_OUTPUT_H

#include <string>

#include "media/png.h"
#include "tools/maps_tool.h"

namespace maps_tool {

// Writes both BMP files. Empty on success, else the message naming the file.
std::string write_map_pair(const OutputPair& out, const media::IndexedImage& height, const media::IndexedImage& color);

}  // namespace maps_tool

#endif
