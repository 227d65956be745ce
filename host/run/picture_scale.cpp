/*
 * Enlarges an indexed frame by whole pixels, repeating rows for the 4:3 screen, and writes the
 * result as a PNG with its palette.
 */
#include "host/run/picture_scale.h"

#include "host/run/gif_recorder.h"
#include "machine/machine.h"

namespace host {

std::vector<std::uint8_t> scaled_picture(std::span<const std::uint8_t> frame, int scale) {
    // No aspect rows are repeated here: the frame is copied as it is.
    if (scale <= 1) return {frame.begin(), frame.end()};
    const int width = record_width(scale), height = record_height(scale);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Goes from output row to aspect row to source row: at scale 3, y 7 looks up aspect row 2,
        // and x 7 reads source column 2.
        const std::size_t from = static_cast<std::size_t>(aspect_source_row(y / scale)) * machine::kScreenWidth;
        std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) row[x] = frame[from + static_cast<std::size_t>(x / scale)];
    }
    return out;
}

std::string write_picture_png(media::AtomicFile& file, std::span<const std::uint8_t> frame,
                              const media::Palette& palette, int scale) {
    const std::vector<std::uint8_t> pixels = scaled_picture(frame, scale);
    const media::IndexedImage image{record_width(scale), record_height(scale), pixels, &palette};
    return media::write_indexed_png(file, image);
}

}  // namespace host
