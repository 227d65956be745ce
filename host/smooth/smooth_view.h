// The smooth view of a run: after each presented frame it reads the view
// state (the values the trace carries), the maps and the palette, and it
// draws the landscape at any size between the last two frames. It only
// reads: the program, its picture, the trace and the log are the same with
// it on. The window, the headless run and the page each keep one.
#ifndef FLYOVER_HOST_SMOOTH_SMOOTH_VIEW_H
#define FLYOVER_HOST_SMOOTH_SMOOTH_VIEW_H

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "host/screen/scanout.h"
#include "machine/machine.h"
#include "smooth/smooth.h"

namespace host {

enum class View { exact, smooth };
std::optional<View> parse_view(std::string_view text);  // "exact" or "smooth"
const char* view_name(View view);

// The channel order of the pixels drawn: 0xAARRGGBB words (an SDL texture,
// PNG and clip rows after conversion) or R G B A bytes (a canvas).
enum class PixelOrder { argb, rgba_bytes };

class SmoothView {
public:
    explicit SmoothView(PixelOrder order = PixelOrder::argb);

    // After each presented frame: the frame's camera becomes the last, the
    // one before it the previous; the maps and palette are noted again when
    // they changed. The presented picture gives the AUTO glyph's pixels.
    void on_frame(const machine::Pc& pc);
    // Hands the maps and palette noted to the renderer, which prepares them
    // (tens of milliseconds): draw() does when it has not been done, so a
    // frame never waits for it, and a window can choose its moment.
    void prepare();
    bool prepared() const { return !maps_pending_; }
    // Forgets the frames seen (a new run, new maps).
    void reset();
    // Whether a frame has been seen: before, there is nothing to draw.
    bool ready() const { return frames_ > 0; }

    // The camera `t` (0 to 1) of the way from the previous frame to the last
    // (the last alone until there are two).
    smooth::Camera camera(double t) const;

    // Draws the view at `size` for `t`, as shown at `aspect` (the exact
    // picture's framing is its centre), with the AUTO glyph while the
    // autopilot flies. The pixels stay valid until the next draw.
    std::span<const std::uint32_t> draw(Size size, double t, Aspect aspect);

    void set_threads(int threads) { renderer_.set_threads(threads); }

private:
    PixelOrder order_;
    smooth::Renderer renderer_;
    smooth::Camera previous_{}, last_{};
    std::uint64_t frames_ = 0;
    bool autopilot_ = false;
    // The presented picture's top-left corner, where the AUTO glyph is.
    std::vector<std::uint8_t> corner_;
    const std::uint8_t* heights_ = nullptr;
    const std::uint8_t* colours_ = nullptr;
    machine::DacPalette dac_{};
    bool maps_pending_ = false;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace host

#endif
