// Writing a pair of map files: both whole, or neither touched.
#ifndef FLYOVER_TOOLS_OUTPUT_H
#define FLYOVER_TOOLS_OUTPUT_H

#include <string>

#include "media/png.h"
#include "tools/maps_tool.h"

namespace maps_tool {

// Writes both BMP files. Empty on success, else the message naming the file.
// The two files replace their targets under an exclusive flock of the
// folders that hold them, so two runs to one pair leave one run's pair.
std::string write_map_pair(const OutputPair& out, const media::IndexedImage& height, const media::IndexedImage& color);

}  // namespace maps_tool

#endif
