#include "tools/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "media/atomic_file.h"
#include "media/bmp.h"

namespace maps_tool {

std::string write_map_pair(const OutputPair& out, const media::IndexedImage& height, const media::IndexedImage& color) {
    if (media::same_file(out.height, out.color, media::Dash::file))
        return out.height + " is named for both the height map and the colour map";

    // Both files are written and closed before either replaces its target,
    // so a failure leaves both targets as they were.
    media::AtomicFile height_file(out.height), color_file(out.color);
    if (!height_file.stream()) return "cannot write " + out.height + ": " + height_file.error();
    if (!color_file.stream()) return "cannot write " + out.color + ": " + color_file.error();
    const auto height_bytes = media::encode_indexed_bmp(height);
    const auto color_bytes = media::encode_indexed_bmp(color);
    std::fwrite(height_bytes.data(), 1, height_bytes.size(), height_file.stream());
    std::fwrite(color_bytes.data(), 1, color_bytes.size(), color_file.stream());
    if (!height_file.close()) return "cannot write " + out.height + ": " + height_file.error();
    if (!color_file.close()) return "cannot write " + out.color + ": " + color_file.error();
    if (!height_file.replace()) return "cannot write " + out.height + ": " + height_file.error();
    if (!color_file.replace()) return "cannot write " + out.color + ": " + color_file.error();
    return {};
}

}  // namespace maps_tool
