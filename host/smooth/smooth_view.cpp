/*
 * Follows a running program frame by frame and draws its landscape at any size and at times
 * between frames. on_frame() notes the camera, the picture's corner and any new maps or palette;
 * the costly hand-over to the renderer waits for prepare(), which draw() calls itself. draw() then
 * interpolates the two noted cameras and lays the autopilot's glyph over the result.
 */
#include "host/smooth/smooth_view.h"

#include <algorithm>
#include <cmath>

#include "host/base/base.h"
#include "program/frame/game.h"

namespace host {

namespace {

// The AUTO glyph's three rows, bit 31 the leftmost pixel, as the autopilot draws it.
constexpr std::uint32_t kGlyph[3] = {0x65770000, 0x75250000, 0x57270000};
constexpr int kGlyphColumns = 16;

constexpr std::size_t kMapBytes = std::size_t{smooth::kMapSide} * smooth::kMapSide;

// Colours are packed with full alpha. The second order swaps red and blue, so that on a
// little-endian machine the word's bytes lie in memory as R, G, B, A.
smooth::Palette palette_of(const machine::DacPalette& dac, PixelOrder order) {
    const media::Palette shown = displayed_palette(dac);
    smooth::Palette palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const std::uint32_t r = shown[i].red, g = shown[i].green, b = shown[i].blue;
        palette[i] =
            order == PixelOrder::argb ? 0xff000000u | r << 16 | g << 8 | b : 0xff000000u | b << 16 | g << 8 | r;
    }
    return palette;
}

}  // namespace

std::optional<View> parse_view(std::string_view text) {
    if (text == "exact") return View::exact;
    if (text == "smooth") return View::smooth;
    return std::nullopt;
}

const char* view_name(View view) { return view == View::exact ? "exact" : "smooth"; }

SmoothView::SmoothView(PixelOrder order) : order_(order) {}

void SmoothView::reset() {
    frames_ = 0;
    // With the pointers cleared, the next frame's maps count as new even at the same addresses, so
    // changed contents are picked up.
    heights_ = colours_ = nullptr;
    maps_pending_ = false;
}

void SmoothView::on_frame(const machine::Pc& pc) {
    view_state state{};
    Read_View_State(&state);
    const smooth::Camera camera = smooth::camera_of(state.pos_x, state.pos_y, state.pos_z, state.ang_x, state.ang_y);
    // The first frame stands in for its own predecessor; otherwise the view would glide in from an
    // empty camera.
    previous_ = frames_ == 0 ? camera : last_;
    last_ = camera;
    ++frames_;
    autopilot_ = state.autopilot_on != 0;

    const std::uint8_t* frame = pc.frame_buffer();
    // Copied because draw() may run later, when the frame buffer holds another picture.
    corner_.resize(std::size_t{3} * kGlyphColumns);
    for (int row = 0; row < 3; ++row)
        std::copy_n(frame + row * smooth::kExactWidth, kGlyphColumns, corner_.begin() + row * kGlyphColumns);

    // Maps are compared by address, not by content, while the palette is compared by value.
    if (height_map_ptr != heights_ || color_map_ptr != colours_ || pc.dac() != dac_) {
        heights_ = height_map_ptr;
        colours_ = color_map_ptr;
        dac_ = pc.dac();
        // Nothing is handed over until both maps exist.
        maps_pending_ = heights_ && colours_;
    }
}

void SmoothView::prepare() {
    if (!maps_pending_) return;
    renderer_.set_maps({{heights_, kMapBytes}, {colours_, kMapBytes}}, palette_of(dac_, order_));
    maps_pending_ = false;
}

smooth::Camera SmoothView::camera(double t) const { return smooth::interpolate(previous_, last_, t); }

std::span<const std::uint32_t> SmoothView::draw(Size size, double t, Aspect aspect) {
    prepare();
    pixels_.resize(std::size_t(size.width) * std::size_t(size.height));
    const Size shape = picture_shape(aspect);
    const smooth::Size out{size.width, size.height};
    renderer_.draw(camera(t), out, {shape.width, shape.height}, pixels_.data(), size.width);
    if (!autopilot_) return pixels_;

    // The glyph in the output's corner, each of its pixels a block the size
    // of one of the exact picture's, where the sky shows (the terrain
    // covers it, as in the exact picture).
    const smooth::Framing f = smooth::framing(out, {shape.width, shape.height});
    // The block follows the framing's scale, rounded: 2.6 output pixels to one exact pixel give a
    // block of 3. It is at least 1, so the glyph does not vanish in a small output.
    const int block_w = std::max(1, int(std::lround(f.width / smooth::kExactWidth)));
    const int block_h = std::max(1, int(std::lround(f.height / smooth::kExactHeight)));
    // Built from the same palette and order as the renderer's, since the sky is recognised below
    // by its exact colour.
    const smooth::Palette palette = palette_of(dac_, order_);
    const std::uint32_t sky = palette[0];
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < kGlyphColumns; ++column) {
            if (!(kGlyph[row] & (0x80000000u >> column))) continue;
            const std::uint32_t colour = palette[corner_[std::size_t(row * kGlyphColumns + column)]];
            // Blocks are cut at the output's edge, so a picture smaller than the glyph is not
            // written past its end.
            for (int y = row * block_h; y < std::min(size.height, (row + 1) * block_h); ++y)
                for (int x = column * block_w; x < std::min(size.width, (column + 1) * block_w); ++x) {
                    std::uint32_t& pixel = pixels_[std::size_t(y) * std::size_t(size.width) + std::size_t(x)];
                    if (pixel == sky) pixel = colour;
                }
        }
    return pixels_;
}

}  // namespace host
