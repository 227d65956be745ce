// Elevation rasters as the map converter reads them (media/elevation): TIFF
// files through libtiff from memory, and SRTM tiles. Must never crash, leak
// or read outside; every raster it returns has the size its header gave,
// within the limits, and a failure is one line naming the input. Filling
// (after the lone outliers are dropped) leaves no void and stays within the
// range of the data.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "media/elevation.h"
#include "media/image_input.h"

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "elevation fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name = "input.hgt";
    media::Elevation raster;
    const std::string error = media::decode_elevation(name, std::span<const std::uint8_t>(data, size), raster);
    if (!error.empty()) {
        Require(error.rfind(name + ": ", 0) == 0 && error.find('\n') == std::string::npos,
                "a failure that is not one line naming the input");
        return 0;
    }
    Require(raster.width >= 1 && raster.height >= 1 && raster.width <= media::kMaxImageSide &&
                raster.height <= media::kMaxImageSide &&
                static_cast<long long>(raster.width) * raster.height <= media::kMaxImagePixels,
            "a raster outside the limits");
    Require(raster.samples.size() == std::size_t(raster.width) * std::size_t(raster.height),
            "a sample count that differs from the header");
    // Large rasters decode correctly but slowly; the filling is for small ones.
    if (raster.samples.size() > (1u << 20)) return 0;
    // As the converter fills them: lone outliers first become voids.
    const media::Outliers outliers = media::drop_outliers(raster);
    Require(outliers.count <= 2 * std::max<std::size_t>(1, raster.samples.size() / 1000),
            "more outliers than are lone");
    float low = 0, high = 0;  // the sea is filled at 0
    for (const float v : raster.samples)
        if (!std::isnan(v)) low = std::min(low, v), high = std::max(high, v);
    if (media::fill_voids(raster, media::VoidFill::by_surroundings, 0))
        for (const float v : raster.samples) {
            Require(!std::isnan(v), "a void left after filling");
            Require(v >= low && v <= high, "a fill outside the range of the data and the sea");
        }
    return 0;
}
