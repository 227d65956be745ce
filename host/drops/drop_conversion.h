// One image or elevation file (PNG, JPEG, TIFF, SRTM .hgt, ...) made into a
// pair of maps by flyover-maps convert, colours painted from the heights or
// taken from a photo, in a process of its own so that the flight goes on
// meanwhile.
#ifndef FLYOVER_HOST_DROPS_DROP_CONVERSION_H
#define FLYOVER_HOST_DROPS_DROP_CONVERSION_H

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "host/drops/drop_pair.h"

namespace host {

// flyover-maps beside this program (or in the build tree's tools/), else
// the first on PATH.
std::string maps_tool_path();

// A folder of this process's own for converted maps, made when first
// asked for and removed with everything in it when the object goes.
class ConvertedDrops {
public:
    ConvertedDrops() = default;
    ConvertedDrops(const ConvertedDrops&) = delete;
    ConvertedDrops& operator=(const ConvertedDrops&) = delete;
    ~ConvertedDrops();
    // "" with the reason when it cannot be made.
    std::string folder(std::string& error);
    // A name for the next pair: 1, 2, ...
    std::string next_stem() { return std::to_string(++made_); }

private:
    std::filesystem::path folder_;
    int made_ = 0;
};

class DropConversion {
public:
    // Converts `source` into FOLDER/STEM-height.bmp and STEM-color.bmp, the
    // colours from `colors` (an image, or "auto": painted from the
    // heights); none with the reason when the converter cannot be started.
    static std::optional<DropConversion> start(const std::string& source, const std::string& colors,
                                               const std::filesystem::path& folder, const std::string& stem,
                                               std::string& error);
    DropConversion(DropConversion&& other) noexcept;
    DropConversion& operator=(DropConversion&&) = delete;
    DropConversion(const DropConversion&) = delete;
    ~DropConversion();  // a conversion still running is stopped

    const std::string& source() const { return source_; }
    const std::string& colors() const { return colors_; }
    // None while it runs; then the maps, or the converter's own line on why not.
    std::optional<DropPair> finished();

private:
    DropConversion(std::string source, std::string colors, std::filesystem::path height, std::filesystem::path color,
                   std::filesystem::path errors, pid_t pid)
        : source_(std::move(source)),
          colors_(std::move(colors)),
          height_(std::move(height)),
          color_(std::move(color)),
          errors_(std::move(errors)),
          pid_(pid) {}

    std::string source_, colors_;
    std::filesystem::path height_, color_, errors_;
    pid_t pid_ = -1;
};

}  // namespace host

#endif
