#include "host/screen/picture_scale.h"

#include "host/record/gif_recorder.h"

namespace host {

std::vector<std::uint8_t> scaled_picture(std::span<const std::uint8_t> frame, int scale) {
    if (scale <= 1) return {frame.begin(), frame.end()};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(record_width(scale)) *
                                  static_cast<std::size_t>(record_height(scale)));
    scale_frame(frame.data(), scale, out.data());
    return out;
}

std::string write_picture_png(media::AtomicFile& file, std::span<const std::uint8_t> frame,
                              const media::Palette& palette, int scale) {
    const std::vector<std::uint8_t> pixels = scaled_picture(frame, scale);
    const media::IndexedImage image{record_width(scale), record_height(scale), pixels, &palette};
    return media::write_indexed_png(file, image);
}

}  // namespace host
