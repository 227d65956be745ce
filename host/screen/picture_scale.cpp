/*
 * Enlarges a frame of palette indices by repeating pixels and rows, and hands the result to the
 * PNG writer. At scale 1 scaled_picture returns a plain copy; above that it sizes a buffer from
 * record_width and record_height, which scale_frame then fills exactly. write_picture_png takes
 * its image size from the same two functions, so pixels and dimensions agree.
 */
#include "host/screen/picture_scale.h"

#include <cstring>

#include "host/screen/aspect.h"

namespace host {
namespace {

constexpr int kFrameWidth = machine::kScreenWidth;
constexpr int kFrameHeight = machine::kScreenHeight;

// One frame row, each pixel `Scale` times.
template <int Scale>
void widen_row(const std::uint8_t* in, std::uint8_t* out) {
    for (int x = 0; x < kFrameWidth; ++x, out += Scale)
        for (int k = 0; k < Scale; ++k) out[k] = in[x];
}

void widen(int scale, const std::uint8_t* in, std::uint8_t* out) {
    // Everything but 2 and 3 is widened by 4, so scale 1 must not get here; scaled_picture returns
    // before that.
    switch (scale) {
    case 2: widen_row<2>(in, out); break;
    case 3: widen_row<3>(in, out); break;
    default: widen_row<4>(in, out); break;
    }
}

}  // namespace

int record_width(int scale) { return kFrameWidth * scale; }
int record_height(int scale) { return scale == 1 ? kFrameHeight : kAspectRows * scale; }

// Each frame row becomes `scale` picture rows for each time the 4:3
// picture shows it, each pixel `scale` pixels wide.
void scale_frame(const std::uint8_t* frame, int scale, std::uint8_t* out) {
    const auto width = static_cast<std::size_t>(record_width(scale));
    const auto rows = static_cast<std::size_t>(scale);
    for (int y = 0; y < kFrameHeight; ++y) {
        const std::uint8_t* first = out;
        widen(scale, frame + y * kFrameWidth, out);
        out += width;
        // At scale 3, row 2 of each five fills 2 * 3 = 6 picture rows and the others 3: 18 for
        // five, 720 for all 200, which is record_height(3).
        const std::size_t copies = static_cast<std::size_t>(aspect_row_copies(y)) * rows;
        for (std::size_t i = 1; i < copies; ++i, out += width) std::memcpy(out, first, width);
    }
}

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
