#include "tools/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "media/atomic_file.h"
#include "media/bmp.h"

namespace maps_tool {

namespace {

bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    const auto pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec), ec);
    if (ec) return a == b;
    const auto pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec), ec);
    if (ec) return a == b;
    return pa == pb;
}

}  // namespace

std::string write_map_pair(const OutputPair& out, const media::IndexedImage& height,
                           const media::IndexedImage& color) {
    if (same_file(out.height, out.color))
        return out.height + " is named for both the height map and the colour map";

    // Both temporaries are written before either is renamed into place, so a
    // failure leaves both targets as they were.
    media::AtomicFile height_file(out.height), color_file(out.color);
    if (!height_file.stream()) return "cannot write " + out.height + ": " + height_file.error();
    if (!color_file.stream()) return "cannot write " + out.color + ": " + color_file.error();
    const auto height_bytes = media::encode_indexed_bmp(height);
    const auto color_bytes = media::encode_indexed_bmp(color);
    std::fwrite(height_bytes.data(), 1, height_bytes.size(), height_file.stream());
    std::fwrite(color_bytes.data(), 1, color_bytes.size(), color_file.stream());
    // Flush both first, so that a full disk stops before either rename.
    if (std::fflush(height_file.stream()) != 0 || std::ferror(height_file.stream()))
        return "cannot write " + out.height + ": " + std::strerror(errno);
    if (std::fflush(color_file.stream()) != 0 || std::ferror(color_file.stream()))
        return "cannot write " + out.color + ": " + std::strerror(errno);
    if (!height_file.commit()) return "cannot write " + out.height + ": " + height_file.error();
    if (!color_file.commit()) return "cannot write " + out.color + ": " + color_file.error();
    return {};
}

}  // namespace maps_tool
